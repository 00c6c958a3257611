#include "command_blocks.h"

#include <cstring>

unsigned char gdiStartPage[kBlockSize];

void PutLE16(unsigned char *at, uint16_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
}

void PutLE32(unsigned char *at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint16_t GetLE16(const unsigned char *at) {
  return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t GetLE32(const unsigned char *at) {
  return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
         (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

unsigned char BlockCheckByte(const unsigned char *block) {
  unsigned char c = 0;
  for (std::size_t i = 0; i < kBlockSize - 1; ++i) c ^= block[i];
  return c;
}

void SealBlock(unsigned char *block) {
  block[kBlockSize - 1] = BlockCheckByte(block);
}

// Common frame: ESC 'Q' 'X' '@' and the two-letter command code.
static void StartBlock(unsigned char *out, char c1, char c2) {
  std::memset(out, 0, kBlockSize);
  out[0] = 0x1B;
  out[1] = 'Q';
  out[2] = 'X';
  out[3] = '@';
  out[4] = static_cast<unsigned char>(c1);
  out[5] = static_cast<unsigned char>(c2);
}

void BuildJobStartBlock(unsigned char *out, uint8_t mode, uint16_t copies) {
  StartBlock(out, 's', 'j');
  out[6] = mode;
  PutLE16(out + 8, copies);
  SealBlock(out);
}

void BuildEndPageBlock(unsigned char *out, bool cancelled) {
  StartBlock(out, 'e', 'p');
  out[6] = cancelled ? 1 : 0;
  SealBlock(out);
}

void BuildKeepAliveBlock(unsigned char *out) {
  // Written field by field: memset/memcpy are not guaranteed async-signal-safe.
  for (std::size_t i = 0; i < kBlockSize; ++i) out[i] = 0;
  out[0] = 0x1B;
  out[1] = 'Q';
  out[2] = 'X';
  out[3] = '@';
  out[4] = 'n';
  out[5] = 'l';
  unsigned char c = 0;
  for (std::size_t i = 0; i < kBlockSize - 1; ++i) c ^= out[i];
  out[kBlockSize - 1] = c;
}

void FinishStartPageBlock() {
  gdiStartPage[1] = 'Q';
  gdiStartPage[2] = 'X';
  SealBlock(gdiStartPage);
}
