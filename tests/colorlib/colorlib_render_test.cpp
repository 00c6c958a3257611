// SPDX-License-Identifier: Apache-2.0
// Properties of the halftoned planes: tone reproduction, the seamless split into four
// instances, grey guarantee, complementary conversion, the adjustments and resolutions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "colorlib_loader.h"
#include "records.h"
#include "tone.h"

namespace {

using clt::PageSetup;
using clt::Planes;
using vxr::kPlaneC;
using vxr::kPlaneK;
using vxr::kPlaneM;
using vxr::kPlaneY;

// Sizes that hold whole screen tiles (64 pixels at 600 dpi, 128 at 1200 dpi), so the
// coverage of a flat patch is its level to within one threshold step.
constexpr int kRows600 = 128;
constexpr int kRows1200 = 256;

class ColorlibRender : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(clt::DefaultLib().ok()) << clt::DefaultLib().error(); }

  static Planes Render(const PageSetup &setup, const std::vector<unsigned char> &px, int rows,
                       int instances = 4) {
    Planes planes;
    std::string err;
    EXPECT_TRUE(clt::RenderPage(clt::DefaultLib(), setup, px, rows, instances, &planes, &err))
        << err;
    return planes;
  }
  static int Rows(const PageSetup &setup) {
    return (setup.resScreen & 0x400) ? kRows1200 : kRows600;
  }
  static Planes Flat(const PageSetup &setup, int r, int g, int b) {
    return Render(setup, clt::FlatPage(setup, Rows(setup), r, g, b), Rows(setup));
  }
  static Planes FlatGrey(PageSetup setup, int v) {
    setup.colour = false;
    return Flat(setup, v, v, v);
  }
};

// A page with ramps, edges and stripes in all channels; rows deliberately not a multiple of 4.
std::vector<unsigned char> BusyPage(const PageSetup &setup, int rows) {
  const int bpp = setup.colour ? 3 : 1;
  std::vector<unsigned char> px(static_cast<size_t>(rows) * setup.width * bpp);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < setup.width; ++x)
      for (int c = 0; c < bpp; ++c)
        px[(static_cast<size_t>(y) * setup.width + x) * bpp + c] = static_cast<unsigned char>(
            (x * (c + 1) + y * (3 - c) + ((x / 37 + y / 23) % 2) * 90) % 256);
  return px;
}

TEST_F(ColorlibRender, WhitePaperTakesNoToner) {
  for (bool colour : {true, false}) {
    for (std::uint32_t res : {0x101u, 0x301u, 0x401u, 0x601u, 0x701u}) {
      SCOPED_TRACE(testing::Message()
                   << (colour ? "colour" : "grey") << " word " << std::hex << res);
      PageSetup setup;
      setup.colour = colour;
      setup.resScreen = res;
      setup.flags = 0x2044;
      setup.balance[0] = setup.balance[1] = 0x666;  // +3 everywhere must not reach paper white
      const Planes p = Flat(setup, 255, 255, 255);
      for (int pl = colour ? 0 : 3; pl < 4; ++pl) EXPECT_EQ(p.Coverage(pl), 0.0) << "plane " << pl;
    }
  }
}

TEST_F(ColorlibRender, FlatPatchCoverageFollowsItsToneCurve) {
  // Grey pages go through the K tone curve of their image type alone.
  for (int type = 0; type <= 4; ++type) {
    SCOPED_TRACE(testing::Message() << "ImageType " << type);
    std::uint8_t tone[256];
    vxr::BuildToneCurve(vxr::ImageStyleFor(type, false), {}, 0, tone);
    PageSetup setup;
    setup.imageType = static_cast<std::uint32_t>(type);
    double previous = -1.0;
    for (int v = 255; v >= 0; v -= 15) {
      const double k = FlatGrey(setup, v).Coverage(kPlaneK);
      EXPECT_NEAR(k, tone[255 - v] / 255.0, 0.005) << "grey " << v;
      EXPECT_GE(k, previous) << "coverage fell at grey " << v;
      previous = k;
    }
    EXPECT_EQ(previous, 1.0) << "black is solid";
  }
  // A primary ramp with no grey component reaches its plane untouched by black generation.
  std::uint8_t toneC[256];
  vxr::BuildToneCurve(vxr::ImageStyleFor(0, false), {}, 0, toneC);
  double previous = -1.0;
  for (int v = 255; v >= 0; v -= 15) {
    const Planes p = Flat(PageSetup{}, v, 255, 255);
    const double c = p.Coverage(kPlaneC);
    EXPECT_NEAR(c, toneC[255 - v] / 255.0, 0.005) << "red " << v;
    EXPECT_GE(c, previous) << "coverage fell at red " << v;
    EXPECT_EQ(p.Coverage(kPlaneM) + p.Coverage(kPlaneY) + p.Coverage(kPlaneK), 0.0);
    previous = c;
  }
}

TEST_F(ColorlibRender, FourInstancesGiveTheSamePlanesAsOneAndAreDeterministic) {
  struct Case {
    const char *name;
    bool colour;
    std::uint32_t resScreen;
  };
  const Case cases[] = {{"colour 600 standard", true, 0x101}, {"colour 600 0x301", true, 0x301},
                        {"colour 1200 finer", true, 0x601},   {"colour 1200 smoother", true, 0x701},
                        {"grey 600 standard", false, 0x101},  {"grey 1200 standard", false, 0x401}};
  const int rows = 203;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PageSetup setup;
    setup.colour = c.colour;
    setup.resScreen = c.resScreen;
    setup.width = 1024;
    const std::vector<unsigned char> px = BusyPage(setup, rows);
    const Planes one = Render(setup, px, rows, 1);
    const Planes four = Render(setup, px, rows, 4);
    const Planes again = Render(setup, px, rows, 4);
    EXPECT_EQ(four.plane, one.plane);
    EXPECT_EQ(again.plane, four.plane);
    EXPECT_GT(one.Coverage(kPlaneK), 0.0);
  }
}

TEST_F(ColorlibRender, GrayGuaranteePrintsNeutralsWithBlackAlone) {
  for (std::uint32_t flags : {0x2044u, 0x2048u}) {
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags);
    PageSetup setup;
    setup.flags = flags;
    for (int v = 0; v <= 255; v += 17) {
      const Planes p = Flat(setup, v, v, v);
      EXPECT_EQ(p.Coverage(kPlaneC) + p.Coverage(kPlaneM) + p.Coverage(kPlaneY), 0.0) << v;
      if (v < 240) {
        EXPECT_GT(p.Coverage(kPlaneK), 0.0) << v;
      }
    }
    // A colour one step off neutral keeps its colour.
    EXPECT_GT(Flat(setup, 100, 100, 110).Coverage(kPlaneY), 0.0);
  }
  // Without the flag a dark grey is built with C, M and Y under the black.
  EXPECT_GT(Flat(PageSetup{}, 60, 60, 60).Coverage(kPlaneC), 0.0);
}

TEST_F(ColorlibRender, ComplementaryConversionHasNoUnderColourRemoval) {
  PageSetup comp;
  comp.flags = 0x48;
  const Planes black = Flat(comp, 0, 0, 0);
  for (int pl : {kPlaneC, kPlaneM, kPlaneY}) EXPECT_EQ(black.Coverage(pl), 1.0) << pl;
  EXPECT_EQ(black.Coverage(kPlaneK), 0.0);
  // C = 255 - R in full, where the normal conversion replaces part of it with black.
  const Planes grey = Flat(comp, 60, 60, 60);
  EXPECT_NEAR(grey.Coverage(kPlaneC), 195 / 255.0, 0.005);
  EXPECT_LT(Flat(PageSetup{}, 60, 60, 60).Coverage(kPlaneC), grey.Coverage(kPlaneC) - 0.2);
}

TEST_F(ColorlibRender, EachTonerModeLowersCoverage) {
  for (bool colour : {true, false}) {
    SCOPED_TRACE(colour ? "colour" : "grey");
    PageSetup setup;
    setup.colour = colour;
    double previous = 2.0;
    for (int mode = 0; mode <= 3; ++mode) {
      setup.tonerMode = mode;
      const Planes p = Flat(setup, 0, colour ? 128 : 0, colour ? 255 : 0);
      const double cov = p.Coverage(colour ? kPlaneC : kPlaneK);
      EXPECT_LT(cov, previous - 0.05) << "mode " << mode;
      previous = cov;
    }
  }
}

TEST_F(ColorlibRender, BalanceMovesItsOwnPlaneInItsOwnBand) {
  struct PlaneCase {
    int plane;
    int word;  // balance word index: K 0, C 1, M 2, Y 3
  };
  const PlaneCase planes[] = {{kPlaneC, 1}, {kPlaneM, 2}, {kPlaneY, 3}, {kPlaneK, 0}};
  const int bandDensity[3] = {64, 128, 191};  // low, mid, high
  for (const PlaneCase &pc : planes) {
    for (int band = 0; band < 3; ++band) {
      SCOPED_TRACE(testing::Message() << "plane " << pc.plane << " band " << band);
      const int v = 255 - bandDensity[band];
      // A patch of that density in the plane alone (K through a grey page).
      auto render = [&](int step) {
        PageSetup setup;
        setup.colour = pc.plane != kPlaneK;
        const unsigned nibble = step > 0 ? 3 + step : (step < 0 ? 4 + step : 0);
        setup.balance[pc.word] = nibble << (4 * band);
        int rgb[3] = {255, 255, 255};
        if (setup.colour) rgb[pc.plane] = v;
        return setup.colour ? Flat(setup, rgb[0], rgb[1], rgb[2]) : FlatGrey(setup, v);
      };
      const Planes base = render(0), plus = render(3), minus = render(-3);
      EXPECT_GT(plus.Coverage(pc.plane), base.Coverage(pc.plane) + 0.05);
      EXPECT_LT(minus.Coverage(pc.plane), base.Coverage(pc.plane) - 0.05);
      for (int other = 0; other < 4; ++other)
        if (other != pc.plane) {
          EXPECT_EQ(plus.plane[other], base.plane[other]) << other;
        }
    }
  }
}

TEST_F(ColorlibRender, ImageAdjustmentsMoveCoverageTheRightWay) {
  struct Case {
    const char *name;
    std::function<void(PageSetup &)> set;
    int r, g, b;
    int plane;
    int direction;  // +1 more toner, -1 less, 0 unchanged
  };
  const Case cases[] = {
      {"brighter mid grey", [](PageSetup &s) { s.brightness = 50; }, 128, 128, 128, kPlaneK, -1},
      {"darker mid grey", [](PageSetup &s) { s.brightness = -50; }, 128, 128, 128, kPlaneK, +1},
      {"contrast lightens a light tint", [](PageSetup &s) { s.contrastImage = 75; }, 200, 255, 255,
       kPlaneC, -1},
      {"contrast darkens a dark tone", [](PageSetup &s) { s.contrastImage = 75; }, 55, 255, 255,
       kPlaneC, +1},
      {"less contrast darkens a light tint", [](PageSetup &s) { s.contrastImage = -75; }, 200, 255,
       255, kPlaneC, +1},
      {"chroma saturates a muted cyan", [](PageSetup &s) { s.chromaImage = 100; }, 150, 200, 200,
       kPlaneC, +1},
      {"less chroma mutes it", [](PageSetup &s) { s.chromaImage = -100; }, 150, 200, 200, kPlaneC,
       -1},
      {"chroma leaves neutrals", [](PageSetup &s) { s.chromaImage = 100; }, 90, 90, 90, kPlaneC, 0},
      {"POP is more vivid than TextPhoto", [](PageSetup &s) { s.imageType = 4; }, 150, 200, 200,
       kPlaneC, +1},
      {"Photo keeps more C, M, Y in a dark grey", [](PageSetup &s) { s.imageType = 1; }, 70, 70, 70,
       kPlaneC, +1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    PageSetup setup;
    const double base = Flat(setup, c.r, c.g, c.b).Coverage(c.plane);
    c.set(setup);
    const double changed = Flat(setup, c.r, c.g, c.b).Coverage(c.plane);
    if (c.direction > 0) {
      EXPECT_GT(changed, base + 0.02);
    } else if (c.direction < 0) {
      EXPECT_LT(changed, base - 0.02);
    } else {
      EXPECT_EQ(changed, base);
    }
  }
}

TEST_F(ColorlibRender, HigherResolutionKeepsCoverageOfFlatPatches) {
  for (std::uint32_t screen : {0x000u, 0x200u, 0x300u}) {
    for (int v : {230, 180, 128, 70, 20}) {
      SCOPED_TRACE(testing::Message()
                   << "screen 0x" << std::hex << screen << std::dec << " value " << v);
      PageSetup lo, hi;
      lo.resScreen = 0x101 | screen;
      hi.resScreen = 0x401 | screen;
      const Planes a = Flat(lo, v, v, 255), b = Flat(hi, v, v, 255);
      for (int pl : {kPlaneC, kPlaneM, kPlaneK}) EXPECT_NEAR(b.Coverage(pl), a.Coverage(pl), 0.01);
    }
  }
}

// Number of 4-connected dot clusters of a plane.
int Clusters(const Planes &p, int plane) {
  const int w = p.width, h = p.rows;
  std::vector<int> seen(static_cast<size_t>(w) * h, 0);
  auto dot = [&](int x, int y) {
    return (p.plane[plane][static_cast<size_t>(y) * (w / 8) + x / 8] >> (7 - x % 8)) & 1;
  };
  int clusters = 0;
  std::vector<std::pair<int, int>> stack;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (!dot(x, y) || seen[y * w + x]) continue;
      ++clusters;
      stack.push_back({x, y});
      seen[y * w + x] = 1;
      while (!stack.empty()) {
        auto [cx, cy] = stack.back();
        stack.pop_back();
        const int nb[4][2] = {{cx + 1, cy}, {cx - 1, cy}, {cx, cy + 1}, {cx, cy - 1}};
        for (auto &n : nb)
          if (n[0] >= 0 && n[0] < w && n[1] >= 0 && n[1] < h && dot(n[0], n[1]) &&
              !seen[n[1] * w + n[0]]) {
            seen[n[1] * w + n[0]] = 1;
            stack.push_back({n[0], n[1]});
          }
      }
    }
  return clusters;
}

TEST_F(ColorlibRender, ScreenWordPicksTheDotSize) {
  // In a light tint every cell holds one clustered dot: a finer screen makes more, smaller
  // dots, the smoother-gradation screen fewer, larger ones. The patch is the same piece of
  // paper at both resolutions, so 1200 dpi gives as many dots as 600 dpi.
  auto clusters = [&](std::uint32_t word) {
    PageSetup setup;
    setup.colour = false;
    setup.resScreen = word;
    const bool fine = word & 0x400;
    setup.width = fine ? 1024 : 512;
    const int rows = fine ? 256 : 128;
    return Clusters(Render(setup, clt::FlatPage(setup, rows, 200, 0, 0), rows), kPlaneK);
  };
  const int standard = clusters(0x101), finer = clusters(0x201), smoother = clusters(0x301);
  EXPECT_GT(finer, standard * 1.2);
  EXPECT_LT(smoother, standard / 1.2);
  const int standard1200 = clusters(0x401), finer1200 = clusters(0x601);
  const int smoother1200 = clusters(0x701);
  EXPECT_NEAR(standard1200, standard, standard * 0.15);
  EXPECT_NEAR(finer1200, finer, finer * 0.15);
  EXPECT_NEAR(smoother1200, smoother, smoother * 0.15);
}

}  // namespace
