// SPDX-License-Identifier: Apache-2.0
// Whole command blocks, byte for byte, for every kind the filter sends: job start, page
// start (as a page's steps fill it), end page and keep-alive.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "command_blocks.h"
#include "geometry.h"
#include "job_state.h"

namespace {

std::string Hex(const unsigned char *b) {
  std::string out;
  char two[3];
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    std::snprintf(two, sizeof two, "%02x", b[i]);
    out += two;
    if (i % 16 == 15 && i + 1 < kBlockSize) out += ' ';
  }
  return out;
}

// A golden block: four rows of 16 bytes in hex, separated by spaces.
std::string Golden(const char *row0, const char *row3) {
  const std::string zeros(32, '0');
  return std::string(row0) + " " + zeros + " " + zeros + " " + row3;
}

TEST(FilterCommandBlock, JobStartEndPageAndKeepAlive) {
  struct Case {
    const char *name;
    void (*build)(unsigned char *);
    std::string golden;
  };
  const Case cases[] = {
      {"sj mode 1, 70000 copies keeps the low 16 bits",
       [](unsigned char *b) { BuildJobStartBlock(b, 1, static_cast<uint16_t>(70000)); },
       Golden("1b515840736a01007011000000000000", "0000000000000000000000000000002b")},
      {"sj mode 0, one copy", [](unsigned char *b) { BuildJobStartBlock(b, 0, 1); },
       Golden("1b515840736a00000100000000000000", "0000000000000000000000000000004a")},
      {"ep", [](unsigned char *b) { BuildEndPageBlock(b, false); },
       Golden("1b515840657000000000000000000000", "00000000000000000000000000000047")},
      {"ep cancelled", [](unsigned char *b) { BuildEndPageBlock(b, true); },
       Golden("1b515840657001000000000000000000", "00000000000000000000000000000046")},
      {"nl", [](unsigned char *b) { BuildKeepAliveBlock(b); },
       Golden("1b5158406e6c00000000000000000000", "00000000000000000000000000000050")},
  };
  for (const Case &c : cases) {
    unsigned char b[kBlockSize];
    std::memset(b, 0xAA, sizeof b);  // a block is built over whatever the buffer held
    c.build(b);
    EXPECT_EQ(Hex(b), c.golden) << c.name;
  }
}

// The page-start block as a page fills it: geometry, media code, the page's values, the
// compressed lengths, then the seal.
TEST(FilterCommandBlock, PageStartAsAPageFillsIt) {
  struct Case {
    const char *name;
    unsigned bitsPerPixel;
    uint32_t lens[4];  // K, C, M, Y compressed lengths (grey: K only)
    const char *golden;
  };
  const Case cases[] = {
      {"grey letter",
       8,
       {1234, 0, 0, 0},
       "1b515840737001050014000064000000 00fa0000d2040000d204000000000000 "
       "0000000000000000000058026f08ea0a 00000000000000000000000000000002"},
      {"colour letter",
       1,
       {1000, 2000, 3000, 4000},
       "1b515840737001050014000064000000 00e8030010270000e8030000d0070000 "
       "b80b0000a00f0000000058026f08ea0a 00000000000000000000000000000004"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    PageState page;
    cups_page_header2_t &h = page.g_PageHeader;
    h.PageSize[0] = 612;
    h.PageSize[1] = 792;
    h.HWResolution[0] = 600;
    h.cupsHeight = 100;
    h.cupsBitsPerPixel = c.bitsPerPixel;
    ApplyPageGeometry(job, page);
    page.gdiStartPage.Edit().Set(kSpMediaCode, 5);
    FillStartPageValues(page);
    CommandBlock sp = page.gdiStartPage.Edit();
    if (c.bitsPerPixel != 8) {
      sp.Set(kSpLenK, c.lens[0]).Set(kSpLenC, c.lens[1]).Set(kSpLenM, c.lens[2]);
      sp.Set(kSpLenY, c.lens[3]).Set(kSpTotalLength, c.lens[0] + c.lens[1] + c.lens[2] + c.lens[3]);
    } else {
      sp.Set(kSpLenK, c.lens[0]).Set(kSpTotalLength, c.lens[0]);
    }
    page.gdiStartPage.Finish();
    EXPECT_EQ(Hex(page.gdiStartPage.bytes), c.golden);
  }
}

}  // namespace
