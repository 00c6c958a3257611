// SPDX-License-Identifier: Apache-2.0
// Byte-exact printer jobs for the tools' tests: command blocks, JBIG planes made with JBIG-KIT's
// encoder under the filter's options, and whole jobs assembled from them.
#ifndef TESTS_TOOLS_TOOLS_FIXTURES_H
#define TESTS_TOOLS_TOOLS_FIXTURES_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "process.h"
#include "qx_stream.h"

namespace tt {

// A plane of width x height with the dots chosen by pattern(x, y).
template <typename F>
qx::Bitmap MakeBitmap(uint32_t width, uint32_t height, F pattern) {
  qx::Bitmap b;
  b.width = width;
  b.height = height;
  b.bits.assign(b.rowBytes() * height, 0);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      if (pattern(x, y))
        b.bits[y * b.rowBytes() + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  return b;
}

// JBIG stream of a plane, encoded as the filter does (one layer, LRLTWO|DELAY_AT|SDRST, l0 128).
std::string EncodePlane(const qx::Bitmap &plane);

// A 64-byte block: ESC Q X @, the code, the given bytes at their offsets, and the check byte.
struct Field {
  size_t offset;
  unsigned width;  // 1, 2 or 4 (little-endian)
  uint32_t value;
};
std::string MakeBlock(const std::string &code, const std::vector<Field> &fields = {});

// A page-start block for planes in stream order (Y, M, C, K or K), with consistent lengths.
std::string PageStart(uint32_t width, uint32_t height, const std::vector<std::string> &planes,
                      unsigned paperCode = 1, unsigned mediaCode = 0, unsigned dpi = 600);

struct TestPage {
  std::vector<std::string> planes;  // stream order; empty: end-page block only
  uint32_t width = 0, height = 0;
  unsigned cancel = 0;
};

// A whole job: UEL, PJL header lines, "sj", the pages, UEL and trailer.
std::string MakeJob(const std::vector<TestPage> &pages, unsigned copies = 1,
                    const std::string &trailer = "@PJL EOJ");

// A small job of one colour page (Y, M, C, K planes of 64 x 130 with distinct content) and one
// grey page; planes[] receives the bitmaps in stream order, colour first.
std::string SmallJob(std::vector<qx::Bitmap> *planes = nullptr);

// The header lines MakeJob writes (without CR LF).
std::vector<std::string> HeaderLines(unsigned copies);

// Runs a program with argv (argv[0] its path), an empty environment and optional stdin.
kt::ProcessResult Run(const std::vector<std::string> &argv,
                      std::optional<std::string> stdinData = std::nullopt);

}  // namespace tt

#endif
