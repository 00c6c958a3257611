// The 64-byte QXPL command blocks: ESC 'Q' 'X' '@', a two-letter code, little-endian
// fields and an XOR check byte over bytes 0-62.
#ifndef RASTERTOQX_COMMAND_BLOCKS_H
#define RASTERTOQX_COMMAND_BLOCKS_H

#include <cstddef>
#include <cstdint>

constexpr std::size_t kBlockSize = 64;

// The page-start block, filled field by field while a page is prepared.
extern unsigned char gdiStartPage[kBlockSize];

// Byte offsets of the page-start block fields.
enum StartPageOffset : std::size_t {
  SP_PAPER_CODE = 6,
  SP_MEDIA_CODE = 7,
  SP_LINE_WIDTH = 8,
  SP_LINES = 12,
  SP_RAW_SIZE = 16,
  SP_TOTAL_LENGTH = 20,
  SP_LEN_K = 24,
  SP_LEN_C = 28,
  SP_LEN_M = 32,
  SP_LEN_Y = 36,
  SP_RESOLUTION = 42,
  SP_PAPER_WIDTH = 44,
  SP_PAPER_LENGTH = 46,
};

void PutLE16(unsigned char *at, uint16_t v);
void PutLE32(unsigned char *at, uint32_t v);
uint16_t GetLE16(const unsigned char *at);
uint32_t GetLE32(const unsigned char *at);

// XOR of bytes 0-62.
unsigned char BlockCheckByte(const unsigned char *block);
// Stores the check byte in byte 63; always the last store into a block.
void SealBlock(unsigned char *block);

// Job start "sj": mode in byte 6, copies in bytes 8-9.
void BuildJobStartBlock(unsigned char *out, uint8_t mode, uint16_t copies);
// End page "ep": cancel flag in byte 6.
void BuildEndPageBlock(unsigned char *out, bool cancelled);
// Keep-alive "nl". Async-signal-safe.
void BuildKeepAliveBlock(unsigned char *out);
// Completes gdiStartPage once the compressed lengths are in: 'Q' 'X' and the check byte.
void FinishStartPageBlock();

#endif
