// SPDX-License-Identifier: Apache-2.0
// Reader of the printer job stream the filter writes: PJL job header, QXPL command blocks with
// their JBIG planes, PJL trailer. Tests assert on the parsed fields; qxdecode prints them.
#ifndef TOOLS_QX_STREAM_H
#define TOOLS_QX_STREAM_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qx {

constexpr size_t kBlockSize = 64;

// One 64-byte command block as found in the stream.
struct Block {
  std::array<unsigned char, kBlockSize> bytes{};
  std::string code;      // the two command letters ("sj", "sp", "ep", "nl"); empty: no block
  bool checkOk = false;  // byte 63 equals the XOR of bytes 0-62
  size_t offset = 0;     // position of byte 0 in the stream
  // Little-endian fields at byte offset off (off + width <= 64).
  uint8_t u8(size_t off) const;
  uint16_t u16(size_t off) const;
  uint32_t u32(size_t off) const;
};

// Page-start block field offsets.
namespace sp {
constexpr size_t kPaperCode = 6, kMediaCode = 7, kLineWidth = 8, kLines = 12, kRawSize = 16,
                 kTotalLength = 20, kLenK = 24, kLenC = 28, kLenM = 32, kLenY = 36,
                 kResolution = 42, kPaperWidth = 44, kPaperLength = 46;
}  // namespace sp

// The XOR of bytes 0-62 of a block.
uint8_t CheckByte(const unsigned char *block);

struct Page {
  Block start;  // "sp"; start.code is empty for an end-page block sent without page data
  // In stream order: Y, M, C, K (colour) or K (grey), split by the length fields 36-39,
  // 32-35, 28-31, 24-27.
  std::vector<std::string> planes;
  std::vector<size_t> planeOffsets;  // stream offset of each plane
  Block end;                         // "ep"
  // A colour page announces C, M or Y data; a grey page only K. Planes of a page cut short by
  // a stream error may be fewer than announced.
  bool colour() const;
  // Name of plane i in stream order: "Y", "M", "C", "K" (colour) or "K" (grey); "?" past them.
  const char *planeName(size_t i) const;
};

struct Job {
  bool ok = false;
  size_t start = 0;                      // offset of the job's first byte in the stream
  size_t end = 0;                        // offset just past its trailer line, once read
  std::string error;                     // first problem found
  size_t errorOffset = 0;                // where it was found
  bool uelAtStart = false;               // 1B "%-12345X" at offset 0
  std::vector<std::string> headerLines;  // PJL lines before the job-start block, without CR LF
  Block jobStart;                        // "sj"
  std::vector<Page> pages;               // every "sp" ... data ... "ep" in order
  std::vector<Block> keepAlives;         // any "nl" blocks seen between blocks
  bool uelBeforeTrailer = false;
  std::vector<std::string> trailerLines;     // "@PJL EOJ" or "@PJL EOJ Abort"
  std::vector<std::string> leadingComments;  // "@PJL COMMENT ..." lines of a stream without UEL
  // Rest of the first header line starting with prefix, "" when there is none:
  // headerValue("@PJL SET RESOLUTION=") -> "600".
  std::string headerValue(const std::string &prefix) const;
};

// Parses a whole job. Never reads out of bounds; on malformed or truncated input ok is false,
// error and errorOffset name the first problem, and the fields hold what was parsed before it.
// A stream that starts without the universal exit (a duplex job that failed before its header)
// has its leading "@PJL COMMENT" lines in leadingComments and is reported as not ok.
Job ParseJob(const std::string &bytes);

// Parses a stream of jobs one after the other, as CUPS sends a job of several documents
// with separate-documents copies: one Job per job, offsets relative to the whole stream. A
// job follows another only when the bytes after the trailer start with the universal exit;
// the list ends with the first job that is not ok.
std::vector<Job> ParseJobs(const std::string &bytes);

// A decoded bi-level plane.
struct Bitmap {
  uint32_t width = 0, height = 0;
  std::vector<unsigned char> bits;  // height rows of ceil(width/8) bytes, MSB leftmost, 1 = dot
  size_t rowBytes() const { return (static_cast<size_t>(width) + 7) / 8; }
  bool get(uint32_t x, uint32_t y) const;
  size_t countDots() const;
};

// The 20-byte bi-level image header of a JBIG stream (big-endian fields).
struct JbigHeader {
  uint8_t dl, d, planes;
  uint32_t xd, yd, l0;
  uint8_t mx, my, order, options;
};

// Largest plane DecodeJbig accepts, in bytes of bitmap.
constexpr uint64_t kMaxPlaneBytes = 256ull << 20;

bool ParseJbigHeader(const std::string &bie, JbigHeader *out, std::string *err);
// Decodes a single-plane JBIG stream with JBIG-KIT's decoder; rejects truncated streams,
// trailing bytes and images larger than kMaxPlaneBytes.
bool DecodeJbig(const std::string &bie, Bitmap *out, std::string *err);
// Number of ESC SDRST (FF 03) markers after the header.
int CountStripeMarkers(const std::string &bie);

}  // namespace qx

#endif
