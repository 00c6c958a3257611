// SPDX-License-Identifier: Apache-2.0
// The memory behind a page's planes: white rows never take any, and coded rows give theirs
// back while the page is compressed.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "band_callbacks.h"
#include "jbig_compress.h"
#include "job_state.h"
#include "page_buffers.h"

namespace {

// Pages of [p, p + bytes) that are resident; p is page-aligned.
std::size_t ResidentPages(const unsigned char *p, std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in((bytes + page - 1) / page);
  EXPECT_EQ(0, mincore(const_cast<unsigned char *>(p), bytes, in.data())) << std::strerror(errno);
  std::size_t n = 0;
  for (unsigned char v : in) n += v & 1;
  return n;
}

std::string Compressed(const PageBuffers &buffers, Plane p) {
  const PlaneBuffer &b = buffers.of(p);
  return std::string(reinterpret_cast<const char *>(b.JbigCompressData), b.JbigCompressDataLen);
}

// A page of white lines with ink on rows 100 to 107 of one plane, stored through the band
// callbacks: only the pages of those rows are ever written, colour and grey.
TEST(FilterMemory, WhiteRowsTakeNoMemory) {
  constexpr uint32_t kWidth = 5120, kRows = 256, kB = kWidth / 8;
  void (*const unlock[4])() = {UnlockBuffer, UnlockBuffer1, UnlockBuffer2, UnlockBuffer3};
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t inkPages = (108 * kB - 1) / page - 100 * kB / page + 1;
  for (bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colour" : "grey");
    const Plane inked = colour ? kPlaneM : kPlaneK;
    Job job;
    PageState page;
    page.OutputColorID = colour ? 1 : 0;
    std::string err;
    ASSERT_TRUE(page.buffers.Allocate(colour, kWidth, kRows, true, &err)) << err;
    PlaceBandStarts(job, page);
    for (uint32_t n = 0; n < kRows; ++n) {
      unsigned char *out = page.buffers.one_bitlinebuff[n % 4];
      std::memset(out, 0, colour ? 4 * kB : kB);
      if (n >= 100 && n < 108) out[(colour ? RowOf(inked).slot * kB : 0) + 1] = 0x80;
      unlock[n % 4]();
    }
    for (Plane p : kPlanesBySlot) {
      if (!PlaneOnPage(p, colour)) continue;
      const unsigned char *plane = page.buffers.of(p).one_bitbuff;
      EXPECT_EQ(p == inked ? inkPages : 0, ResidentPages(plane, std::size_t{kB} * kRows))
          << RowOf(p).letter;
      if (p != inked) continue;
      for (uint32_t n = 99; n <= 108; ++n)
        EXPECT_EQ(n >= 100 && n < 108 ? 0x80 : 0, plane[n * kB + 1]) << "row " << n;
    }
  }
}

// Compressing with the coded rows discarded writes the streams of the planes kept, and with
// the filter's own encoder leaves none of the planes' memory behind.
TEST(FilterMemory, DiscardedRowsKeepTheStreams) {
  constexpr uint32_t kWidth = 512, kRows = 300, kBytes = kWidth / 8 * kRows;
  std::string err;
  PageState page;
  ASSERT_TRUE(page.buffers.Allocate(true, kWidth, kRows, false, &err)) << err;
  page.FWPaperWidthInPixel = kWidth;
  std::mt19937 rng(11);
  for (const PlaneBuffer &p : page.buffers.plane)
    for (uint32_t i = 0; i < kBytes; ++i) p.one_bitbuff[i] = static_cast<unsigned char>(rng());
  ASSERT_TRUE(CompressPagePlanes(page, true, CodedRows::kKept));
  std::vector<std::string> kept;
  const std::size_t pages = (kBytes + sysconf(_SC_PAGESIZE) - 1) / sysconf(_SC_PAGESIZE);
  for (Plane p : kPlanesByCode) {
    kept.push_back(Compressed(page.buffers, p));
    EXPECT_EQ(pages, ResidentPages(page.buffers.of(p).one_bitbuff, kBytes));
    page.buffers.ResetCompressed(p);
  }
  ASSERT_TRUE(CompressPagePlanes(page, true, CodedRows::kDiscarded));
  for (Plane p : kPlanesByCode) {
    SCOPED_TRACE(RowOf(p).letter);
    EXPECT_TRUE(Compressed(page.buffers, p) == kept[p]);
#if !KAVREN_JBIGKIT_ENCODER
    EXPECT_EQ(0u, ResidentPages(page.buffers.of(p).one_bitbuff, kBytes));
#endif
  }
}

}  // namespace
