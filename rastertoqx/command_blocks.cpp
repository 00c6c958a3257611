// SPDX-License-Identifier: Apache-2.0
#include "command_blocks.h"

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
  CommandBlock(block).Seal();
}

void BuildJobStartBlock(unsigned char *out, uint8_t mode, uint16_t copies) {
  CommandBlock(out).Frame('s', 'j').Set(kSjMode, mode).Set(kSjCopies, copies).Seal();
}

void BuildEndPageBlock(unsigned char *out, bool cancelled) {
  CommandBlock(out).Frame('e', 'p').Set(kEpCancelled, cancelled ? 1 : 0).Seal();
}

void BuildKeepAliveBlock(unsigned char *out) {
  CommandBlock(out).Frame('n', 'l').Seal();
}
