// SPDX-License-Identifier: Apache-2.0
// The raster writer: page descriptions, predictable pixels, and streams that libcups' own
// reader gives back header for header and line for line.
#include "raster_writer.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "paths.h"
#include "tools_fixtures.h"

namespace {

using qx::PageSpec;
using qx::Pattern;

struct SpecCase {
  const char *name;
  const char *text;
  PageSpec want;
};

PageSpec MakePage(unsigned w, unsigned l, unsigned dpi, unsigned bpp, Pattern p,
                  unsigned copies = 1, bool collate = false, unsigned media = 0, int h = -1,
                  int width = -1, int bpl = -1) {
  PageSpec s;
  s.widthPt = w;
  s.lengthPt = l;
  s.dpi = dpi;
  s.bitsPerPixel = bpp;
  s.pattern = p;
  s.numCopies = copies;
  s.collate = collate;
  s.mediaType = media;
  s.height = h;
  s.width = width;
  s.bytesPerLine = bpl;
  return s;
}

bool SameSpec(const PageSpec &a, const PageSpec &b) {
  return a.widthPt == b.widthPt && a.lengthPt == b.lengthPt && a.dpi == b.dpi &&
         a.bitsPerPixel == b.bitsPerPixel && a.pattern == b.pattern && a.numCopies == b.numCopies &&
         a.collate == b.collate && a.mediaType == b.mediaType && a.height == b.height &&
         a.width == b.width && a.bytesPerLine == b.bytesPerLine;
}

TEST(ToolsPageSpec, ParsesDescriptions) {
  const SpecCase cases[] = {
      {"empty is the default page", "", MakePage(612, 792, 600, 24, Pattern::White)},
      {"every key",
       "w=100,l=200,dpi=300,bpp=8,pattern=bars,copies=70000,collate=1,media=3,h=40,width=10,bpl=12",
       MakePage(100, 200, 300, 8, Pattern::Bars, 70000, true, 3, 40, 10, 12)},
      {"size and colour words", "a4,grey,chart", MakePage(595, 842, 600, 8, Pattern::Chart)},
      {"later items win", "grey,rgb,legal,w=600", MakePage(600, 1008, 600, 24, Pattern::White)},
      {"long edge first size", "a5lef,dpi=1200", MakePage(595, 420, 1200, 24, Pattern::White)},
      {"b6lef", "b6lef", MakePage(516, 363, 600, 24, Pattern::White)},
      {"16k and gray", "16k,gray,pattern=dot", MakePage(524, 737, 600, 8, Pattern::Dot)},
      {"zero override", "h=0", MakePage(612, 792, 600, 24, Pattern::White, 1, false, 0, 0)},
  };
  for (const auto &c : cases) {
    PageSpec got;
    std::string err;
    ASSERT_TRUE(qx::ParsePageSpec(c.text, &got, &err)) << c.name << ": " << err;
    EXPECT_TRUE(SameSpec(got, c.want)) << c.name;
  }
}

TEST(ToolsPageSpec, RejectsBadDescriptions) {
  const char *bad[] = {"bpp=16",      "collate=2",         "dpi=",         "dpi=-1",
                       "dpi=6OO",     "letter,,grey",      "a3",           "pattern=stripes",
                       "size=letter", "copies=4294967296", "h=2147483648", ","};
  for (const char *text : bad) {
    PageSpec got;
    std::string err;
    EXPECT_FALSE(qx::ParsePageSpec(text, &got, &err)) << text;
    EXPECT_FALSE(err.empty()) << text;
  }
}

TEST(ToolsPagePixel, PatternsArePredictable) {
  PageSpec bars = MakePage(72, 10, 80, 24, Pattern::Bars);  // 80 pixels: bars of 10 pixels
  const unsigned char want[8][3] = {{255, 255, 255}, {0, 255, 255}, {255, 0, 255}, {255, 255, 0},
                                    {0, 0, 0},       {255, 0, 0},   {0, 255, 0},   {0, 0, 255}};
  for (unsigned i = 0; i < 8; ++i) {
    unsigned char px[3];
    qx::PagePixel(bars, i * 10 + 5, 3, px);
    EXPECT_EQ(0, std::memcmp(px, want[i], 3)) << "bar " << i;
  }

  // Dot: one non-white pixel, at the last position of the last line.
  for (unsigned bpp : {8u, 24u}) {
    PageSpec dot = MakePage(72, 72, 30, bpp, Pattern::Dot);
    size_t nonWhite = 0;
    for (unsigned y = 0; y < 30; ++y) {
      auto line = qx::PageLine(dot, y);
      for (unsigned char v : line) nonWhite += v != 255;
    }
    EXPECT_EQ(nonWhite, 1u) << bpp;
    auto last = qx::PageLine(dot, 29);
    if (bpp == 8) {
      EXPECT_EQ(last.back(), 254);
    } else {
      EXPECT_EQ(last[last.size() - 3], 255);
      EXPECT_EQ(last[last.size() - 2], 255);
      EXPECT_EQ(last.back(), 254);
    }
  }

  // Gradient: black at the left edge, white at the right edge, never darker to the right.
  PageSpec ramp = MakePage(72, 1, 100, 8, Pattern::Gradient);
  auto line = qx::PageLine(ramp, 0);
  EXPECT_EQ(line.front(), 0);
  EXPECT_EQ(line.back(), 255);
  for (size_t i = 1; i < line.size(); ++i) EXPECT_LE(line[i - 1], line[i]);

  // Text is mostly white but has ink; Chart has colour; Photo changes in both directions.
  PageSpec text = MakePage(612, 792, 72, 8, Pattern::Text);
  size_t ink = 0, total = 0;
  for (unsigned y = 0; y < qx::PageHeight(text); ++y)
    for (unsigned char v : qx::PageLine(text, y)) ink += v == 0, ++total;
  EXPECT_GT(ink, 0u);
  EXPECT_LT(ink * 4, total);
  unsigned char a[3], b[3], c[3];
  PageSpec photo = MakePage(100, 100, 72, 24, Pattern::Photo);
  qx::PagePixel(photo, 0, 0, a);
  qx::PagePixel(photo, 99, 0, b);
  qx::PagePixel(photo, 0, 99, c);
  EXPECT_NE(0, std::memcmp(a, b, 3));
  EXPECT_NE(0, std::memcmp(a, c, 3));
}

TEST(ToolsPageLine, PaddingPastThePixelsIsWhite) {
  PageSpec s = MakePage(72, 72, 72, 24, Pattern::Black, 1, false, 0, 4, 10, 40);
  auto line = qx::PageLine(s, 0);
  ASSERT_EQ(line.size(), 40u);
  for (size_t i = 0; i < 30; ++i) EXPECT_EQ(line[i], 0) << i;
  for (size_t i = 30; i < 40; ++i) EXPECT_EQ(line[i], 0xFF) << i;
  // A line shorter than the pixels holds only what fits, a partial pixel included.
  s.bytesPerLine = 7;
  EXPECT_EQ(qx::PageLine(s, 0), std::vector<unsigned char>(7, 0));
}

// Reads a raster stream back with libcups and checks every header field and line.
void ExpectRoundTrip(const std::string &path, const std::vector<PageSpec> &pages) {
  int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  cups_raster_t *r = cupsRasterOpen(fd, CUPS_RASTER_READ);
  ASSERT_NE(r, nullptr);
  cups_page_header2_t h;
  for (size_t n = 0; n < pages.size(); ++n) {
    const PageSpec &p = pages[n];
    ASSERT_TRUE(cupsRasterReadHeader2(r, &h)) << "page " << n + 1;
    EXPECT_EQ(h.cupsWidth, qx::PageWidth(p));
    EXPECT_EQ(h.cupsHeight, qx::PageHeight(p));
    EXPECT_EQ(h.cupsBitsPerColor, 8u);
    EXPECT_EQ(h.cupsBitsPerPixel, p.bitsPerPixel);
    EXPECT_EQ(h.cupsBytesPerLine, qx::PageBytesPerLine(p));
    EXPECT_EQ(h.cupsColorOrder, CUPS_ORDER_CHUNKED);
    EXPECT_EQ(h.cupsColorSpace, p.bitsPerPixel == 8 ? CUPS_CSPACE_SW : CUPS_CSPACE_RGB);
    EXPECT_EQ(h.HWResolution[0], p.dpi);
    EXPECT_EQ(h.HWResolution[1], p.dpi);
    EXPECT_EQ(h.PageSize[0], p.widthPt);
    EXPECT_EQ(h.PageSize[1], p.lengthPt);
    EXPECT_EQ(h.NumCopies, p.numCopies);
    EXPECT_EQ(h.Collate, p.collate ? CUPS_TRUE : CUPS_FALSE);
    EXPECT_EQ(h.cupsMediaType, p.mediaType);
    EXPECT_EQ(h.ImagingBoundingBox[2], p.widthPt);
    EXPECT_EQ(h.ImagingBoundingBox[3], p.lengthPt);
    std::vector<unsigned char> line(h.cupsBytesPerLine);
    for (unsigned y = 0; y < h.cupsHeight; ++y) {
      ASSERT_EQ(cupsRasterReadPixels(r, line.data(), h.cupsBytesPerLine), h.cupsBytesPerLine);
      ASSERT_EQ(line, qx::PageLine(p, y)) << "page " << n + 1 << " line " << y;
    }
  }
  EXPECT_FALSE(cupsRasterReadHeader2(r, &h)) << "no page after the last one";
  cupsRasterClose(r);
  ::close(fd);
}

TEST(ToolsRasterWriter, LibcupsReadsBackEveryPage) {
  kt::TempDir dir("tools");
  std::vector<PageSpec> pages;
  const char *texts[] = {"letter,dpi=75,bars,copies=2,collate=1,media=3",
                         "a4,grey,dpi=60,chart",
                         "a6,dpi=100,photo",
                         "w=100,l=50,grey,dpi=72,text,copies=70000",
                         "b6lef,dpi=50,checker",
                         "a5,grey,dpi=40,gradient",
                         "letter,dpi=30,dot",
                         "letter,dpi=30,black,h=5"};
  for (const char *t : texts) {
    PageSpec p;
    std::string err;
    ASSERT_TRUE(qx::ParsePageSpec(t, &p, &err)) << err;
    pages.push_back(p);
  }
  std::string err;
  ASSERT_TRUE(qx::WriteRasterFile(dir.file("pages.ras"), pages, &err)) << err;
  ExpectRoundTrip(dir.file("pages.ras"), pages);

  // The in-memory stream is the same bytes.
  EXPECT_EQ(qx::RasterToString(pages), kt::ReadFile(dir.file("pages.ras")));
}

TEST(ToolsRasterWriter, ReportsUnwritableOutput) {
  std::string err;
  EXPECT_FALSE(qx::WriteRasterFile("/nonexistent-dir/x.ras", {PageSpec{}}, &err));
  EXPECT_NE(err.find("/nonexistent-dir/x.ras"), std::string::npos);
}

TEST(ToolsRasterwriteCommand, WritesFileOrStdoutAndRejectsBadPages) {
  kt::TempDir dir("tools");
  const std::string tool = kt::ToolPath("rasterwrite");
  std::vector<PageSpec> pages(2);
  std::string err;
  ASSERT_TRUE(qx::ParsePageSpec("a6,grey,dpi=50,bars", &pages[0], &err));
  ASSERT_TRUE(qx::ParsePageSpec("letter,dpi=20,dot,copies=3", &pages[1], &err));
  const std::string want = qx::RasterToString(pages);
  ASSERT_FALSE(want.empty());

  auto r =
      tt::Run({tool, dir.file("out.ras"), "a6,grey,dpi=50,bars", "letter,dpi=20,dot,copies=3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(kt::ReadFile(dir.file("out.ras")), want);

  r = tt::Run({tool, "-", "a6,grey,dpi=50,bars", "letter,dpi=20,dot,copies=3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, want);

  r = tt::Run({tool, dir.file("bad.ras"), "letter", "bpp=16"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("page 2"), std::string::npos) << r.err;
  r = tt::Run({tool, dir.file("none.ras")});
  EXPECT_EQ(r.status, 2);
  r = tt::Run({tool, "/nonexistent-dir/x.ras", "letter"});
  EXPECT_EQ(r.status, 1);
}

}  // namespace
