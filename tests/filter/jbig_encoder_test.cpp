// SPDX-License-Identifier: Apache-2.0
// The filter's JBIG encoder against JBIG-KIT: the same bytes as JBIG-KIT's encoder with the
// filter's options, and planes that JBIG-KIT's decoder gives back unchanged; on planes made
// for their edges and on the planes the filter makes of Ghostscript pages.
#include "jbig_encoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "filter_harness.h"
#include "paths.h"
#include "process.h"
#include "qx_stream.h"

namespace {

using ft::JbigKitStream;

void Append(unsigned char *start, std::size_t len, void *context) {
  static_cast<std::string *>(context)->append(reinterpret_cast<char *>(start), len);
}

std::string OurStream(const qx::Bitmap &plane) {
  std::string out;
  EXPECT_TRUE(EncodeJbigPlane(plane.bits.data(), plane.width, plane.height, Append, &out));
  return out;
}

// Where two streams first differ, for the failure message.
std::string FirstDifference(const std::string &a, const std::string &b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return "first difference at byte " + std::to_string(i) + " of " + std::to_string(a.size()) +
         " / " + std::to_string(b.size());
}

// Our stream is JBIG-KIT's, and JBIG-KIT's decoder gives back the plane (want: the plane
// with the bits past the width cleared).
void ExpectJbigKitsBytes(const qx::Bitmap &plane, const qx::Bitmap &want) {
  const std::string ours = OurStream(plane), kit = JbigKitStream(plane);
  EXPECT_TRUE(ours == kit) << FirstDifference(ours, kit);
  if (plane.width == 0 || plane.height == 0) return;  // nothing the decoder takes
  qx::Bitmap decoded;
  std::string err;
  ASSERT_TRUE(qx::DecodeJbig(ours, &decoded, &err)) << err;
  EXPECT_EQ(decoded.width, want.width);
  EXPECT_EQ(decoded.height, want.height);
  EXPECT_TRUE(decoded.bits == want.bits) << "decoded plane differs";
}

using Dots = std::function<bool(uint32_t x, uint32_t y)>;

qx::Bitmap MakePlane(uint32_t w, uint32_t h, const Dots &dot) {
  qx::Bitmap b;
  b.width = w;
  b.height = h;
  b.bits.assign(b.rowBytes() * h, 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      if (dot(x, y))
        b.bits[y * b.rowBytes() + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  return b;
}

// Dots with probability 1 / 2^sparseness, from a fixed seed.
Dots Noise(unsigned sparseness, unsigned seed) {
  auto rng = std::make_shared<std::mt19937>(seed);
  return [rng, sparseness](uint32_t, uint32_t) {
    unsigned v = 1;
    for (unsigned i = 0; i < sparseness; ++i) v &= (*rng)() & 1u;
    return v != 0;
  };
}

bool White(uint32_t, uint32_t) {
  return false;
}
bool Black(uint32_t, uint32_t) {
  return true;
}

TEST(JbigEncoder, EdgePlanesAreJbigKitsBytes) {
  struct Case {
    const char *name;
    uint32_t w, h;
    Dots dot;
  };
  const Case cases[] = {
      {"white Letter line width", 5120, 300, White},
      {"white, 1 line", 4864, 1, White},
      {"black", 5120, 300, Black},
      {"black 13 x 129", 13, 129, Black},
      {"checkerboard of pixels", 1000, 129, [](uint32_t x, uint32_t y) { return (x + y) % 2; }},
      {"checkerboard of 8 x 8", 513, 257,
       [](uint32_t x, uint32_t y) { return (x / 8 + y / 8) % 2; }},
      {"checkerboard of 3 x 5", 77, 128,
       [](uint32_t x, uint32_t y) { return (x / 3 + y / 5) % 2; }},
      // The first and last pixel of the lines around each stripe boundary, and the corners.
      {"dots at the stripe edges", 520, 385,
       [](uint32_t x, uint32_t y) {
         return (x == 0 || x == 519) && (y % 128 == 127 || y % 128 == 0 || y == 384);
       }},
      {"one dot then white (the white context's MPS swaps)", 4096, 200,
       [](uint32_t x, uint32_t y) { return x == 0 && y == 0; }},
      {"dot on the last line only", 1024, 127,
       [](uint32_t x, uint32_t y) { return x == 5 && y == 126; }},
      {"1 x 1 black", 1, 1, Black},
      {"7 x 127 noise", 7, 127, Noise(1, 1)},
      {"9 x 128 noise", 9, 128, Noise(1, 2)},
      {"4099 x 129 sparse noise", 4099, 129, Noise(4, 3)},
      {"511 x 300 dense noise", 511, 300, Noise(0, 4)},
      {"2051 x 256 very sparse noise", 2051, 256, Noise(7, 5)},
      {"white lines between noise", 300, 400,
       [n = Noise(2, 6)](uint32_t x, uint32_t y) { return y % 50 < 3 && n(x, y); }},
      {"no lines", 5120, 0, White},
      {"no columns", 0, 10, White},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    const qx::Bitmap plane = MakePlane(c.w, c.h, c.dot);
    ExpectJbigKitsBytes(plane, plane);
    if (c.w % 8 == 0 || c.h == 0) continue;
    // The bits past the width are not part of the plane.
    qx::Bitmap padded = plane;
    for (uint32_t y = 0; y < c.h; ++y)
      padded.bits[(y + 1) * plane.rowBytes() - 1] |= static_cast<unsigned char>(0xff >> (c.w % 8));
    SCOPED_TRACE("bits past the width set");
    ExpectJbigKitsBytes(padded, plane);
  }
}

// The filter's planes of the Ghostscript text and photo pages (bench/pages), halftoned by the
// shipped colour library: every plane of the printer stream is JBIG-KIT's encoding of what
// JBIG-KIT's decoder reads from it, and our encoder gives the same bytes for that plane.
struct GsPage {
  unsigned dpi;
  const char *page;
};

class JbigEncoderPages : public testing::TestWithParam<GsPage> {};

TEST_P(JbigEncoderPages, FilterPlanesAreJbigKitsBytes) {
  const GsPage &p = GetParam();
  kt::TempDir dir("gs");
  const std::string raster = dir.file("page.ras");
  kt::ProcessOptions gs;
  gs.argv = {"/usr/bin/gs",
             "-q",
             "-dSAFER",
             "-dBATCH",
             "-dNOPAUSE",
             "-sDEVICE=cups",
             "-r" + std::to_string(p.dpi),
             "-sPAPERSIZE=letter",
             "-dcupsColorSpace=1",
             "-dcupsBitsPerColor=8",
             "-dcupsColorOrder=0",
             "-sOutputFile=" + raster,
             kt::SourceDir() + "/bench/pages/" + p.page + ".ps"};
  gs.env = {{"PATH", "/usr/bin:/bin"}};
  if (access(gs.argv[0].c_str(), X_OK) != 0) GTEST_SKIP() << "Ghostscript is not installed";
  const kt::ProcessResult made = kt::RunProcess(gs);
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string gsPage = kt::ReadFile(raster);

  // RunFilter decodes every plane and checks that the stream is JBIG-KIT's encoding of it;
  // the planes it decoded are kept for our encoder.
  ft::FilterRun run;
  run.options = "PageSize=Letter DrvResolution=" + std::to_string(p.dpi) + "dpi";
  run.env = {{"KAVREN_LIBDIR", kt::ColorLibDir()}};
  run.editRaster = [&](std::string &r) { r = gsPage; };
  run.keepPlanes = true;
  const ft::FilterResult r = ft::RunFilter(run);
  ASSERT_EQ(r.proc.status, 0) << r.proc.err;
  ASSERT_TRUE(r.job.ok) << r.job.error;
  ASSERT_FALSE(r.job.pages.empty());
  const qx::Page &page = r.job.pages[0];
  ASSERT_EQ(page.planes.size(), 4u);
  ASSERT_EQ(r.planes[0].size(), 4u);
  for (std::size_t i = 0; i < page.planes.size(); ++i) {
    const qx::Bitmap &plane = r.planes[0][i];
    ASSERT_GT(plane.width, 0u) << "plane " << i << " does not decode";
    const std::string ours = OurStream(plane);
    EXPECT_TRUE(ours == page.planes[i]) << "ours: " << FirstDifference(ours, page.planes[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(Ghostscript, JbigEncoderPages,
                         testing::Values(GsPage{600, "text"}, GsPage{600, "photo"},
                                         GsPage{1200, "text"}, GsPage{1200, "photo"}),
                         [](const testing::TestParamInfo<GsPage> &i) {
                           return std::string(i.param.page) + std::to_string(i.param.dpi);
                         });

}  // namespace
