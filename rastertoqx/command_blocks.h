// SPDX-License-Identifier: Apache-2.0
// The 64-byte QXPL command blocks: ESC 'Q' 'X' '@', a two-letter code, little-endian
// fields and an XOR check byte over bytes 0-62.
#ifndef RASTERTOQX_COMMAND_BLOCKS_H
#define RASTERTOQX_COMMAND_BLOCKS_H

#include <cstddef>
#include <cstdint>

constexpr std::size_t kBlockSize = 64;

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

// A named field of a command block: its byte offset and, by its type, its width.
struct BlockField8 {
  std::size_t at;
};
struct BlockField16 {
  std::size_t at;
};
struct BlockField32 {
  std::size_t at;
};

// Fields of the job-start, end-page and page-start blocks.
inline constexpr BlockField8 kSjMode{6};
inline constexpr BlockField16 kSjCopies{8};
inline constexpr BlockField8 kEpCancelled{6};
inline constexpr BlockField8 kSpPaperCode{SP_PAPER_CODE};
inline constexpr BlockField8 kSpMediaCode{SP_MEDIA_CODE};
inline constexpr BlockField32 kSpLineWidth{SP_LINE_WIDTH};
inline constexpr BlockField32 kSpLines{SP_LINES};
inline constexpr BlockField32 kSpRawSize{SP_RAW_SIZE};
inline constexpr BlockField32 kSpTotalLength{SP_TOTAL_LENGTH};
inline constexpr BlockField32 kSpLenK{SP_LEN_K}, kSpLenC{SP_LEN_C}, kSpLenM{SP_LEN_M},
    kSpLenY{SP_LEN_Y};
inline constexpr BlockField16 kSpResolution{SP_RESOLUTION};
inline constexpr BlockField16 kSpPaperWidth{SP_PAPER_WIDTH};
inline constexpr BlockField16 kSpPaperLength{SP_PAPER_LENGTH};

// Builds a command block in a 64-byte buffer it does not own: the frame (ESC 'Q' 'X' '@' and
// the two-letter code), little-endian field stores, and the seal (XOR check byte in byte 63),
// always the last store. Only plain byte stores, so it may run in a signal handler.
class CommandBlock {
 public:
  explicit CommandBlock(unsigned char *bytes) : b_(bytes) {}

  // Zeroes the whole block and writes the frame.
  CommandBlock &Frame(char c1, char c2) {
    for (std::size_t i = 0; i < kBlockSize; ++i) b_[i] = 0;
    return Head(c1, c2);
  }
  // Writes the frame's six bytes only, for a block whose fields are filled over several steps.
  CommandBlock &Head(char c1, char c2) {
    b_[0] = 0x1B;
    b_[1] = 'Q';
    b_[2] = 'X';
    b_[3] = '@';
    b_[4] = static_cast<unsigned char>(c1);
    b_[5] = static_cast<unsigned char>(c2);
    return *this;
  }
  CommandBlock &Set(BlockField8 f, uint8_t v) {
    b_[f.at] = v;
    return *this;
  }
  CommandBlock &Set(BlockField16 f, uint16_t v) {
    PutLE16(b_ + f.at, v);
    return *this;
  }
  CommandBlock &Set(BlockField32 f, uint32_t v) {
    PutLE32(b_ + f.at, v);
    return *this;
  }
  // Stores the check byte over bytes 0-62 in byte 63.
  void Seal() {
    unsigned char c = 0;
    for (std::size_t i = 0; i < kBlockSize - 1; ++i) c ^= b_[i];
    b_[kBlockSize - 1] = c;
  }

 private:
  unsigned char *b_;
};

// The page-start block "sp" of a page, filled field by field while the page is prepared and
// compressed; Finish writes its frame and check byte once the compressed lengths are in.
struct StartPageBlock {
  unsigned char bytes[kBlockSize] = {};

  CommandBlock Edit() { return CommandBlock(bytes); }
  void Finish() { CommandBlock(bytes).Head('s', 'p').Seal(); }
  unsigned char operator[](std::size_t at) const { return bytes[at]; }
};

// Job start "sj": mode in byte 6, copies in bytes 8-9.
void BuildJobStartBlock(unsigned char *out, uint8_t mode, uint16_t copies);
// End page "ep": cancel flag in byte 6.
void BuildEndPageBlock(unsigned char *out, bool cancelled);
// Keep-alive "nl". Async-signal-safe.
void BuildKeepAliveBlock(unsigned char *out);

#endif
