// SPDX-License-Identifier: Apache-2.0
// Record decoding, tone curves and screen geometry, called directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "records.h"
#include "screen.h"
#include "tone.h"

namespace {

TEST(ColorlibTone, BalanceWordsDecodeToSteps) {
  struct Case {
    std::uint32_t word;
    int low, mid, high;
  };
  const Case cases[] = {
      {0x000, 0, 0, 0},    {0x530, 0, -1, 2},  {0x001, -3, 0, 0}, {0x666, 3, 3, 3},
      {0x111, -3, -3, -3}, {0x234, 1, -1, -2}, {0x0F7, 0, 0, 0},  // codes 7-15 are not steps
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << c.word);
    const vxr::BalanceSteps s = vxr::DecodeBalanceWord(c.word);
    EXPECT_EQ(s.low, c.low);
    EXPECT_EQ(s.mid, c.mid);
    EXPECT_EQ(s.high, c.high);
  }
}

TEST(ColorlibTone, ResolutionAndScreenWordPickScaleAndScreen) {
  struct Case {
    std::uint32_t word;
    int scale;
    vxr::ScreenKind screen;
  };
  // At 600 dpi the resolution bit 0x100 overlaps the screen bits: 0x101 | 0x200 and
  // 0x101 | 0x300 are the same word, read as the smoother screen.
  const Case cases[] = {
      {0x101, 1, vxr::ScreenKind::kStandard}, {0x301, 1, vxr::ScreenKind::kSmoother},
      {0x201, 1, vxr::ScreenKind::kFiner},    {0x401, 2, vxr::ScreenKind::kStandard},
      {0x601, 2, vxr::ScreenKind::kFiner},    {0x701, 2, vxr::ScreenKind::kSmoother},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "word 0x" << std::hex << c.word);
    unsigned char rec[VXR_RECORD_SIZE] = {};
    void (*fn)() = [] {};
    std::memcpy(rec + VXR_OFF_LOCK, &fn, sizeof fn);
    std::memcpy(rec + VXR_OFF_UNLOCK, &fn, sizeof fn);
    const std::uint32_t width = 5120;
    std::memcpy(rec + VXR_OFF_WIDTH, &width, 4);
    std::memcpy(rec + VXR_OFF_RESSCREEN, &c.word, 4);
    const unsigned char kind[4] = {2, 4, 1, 1};
    std::memcpy(rec + VXR_OFF_KIND, kind, 4);
    vxr::RenderSettings s;
    ASSERT_EQ(vxr::ParseRenderRecord(rec, &s), 0);
    EXPECT_EQ(s.scale, c.scale);
    EXPECT_EQ(s.screen, c.screen);
    EXPECT_EQ(s.width, 5120);
  }
}

TEST(ColorlibTone, CurvesKeepWhiteAndNeverFallForEveryAdjustment) {
  for (int type = 0; type <= 5; ++type) {
    for (int step : {-3, 0, 3}) {
      for (int mode = 0; mode <= 3; ++mode) {
        SCOPED_TRACE(testing::Message() << "type " << type << " step " << step << " mode " << mode);
        std::uint8_t t[256];
        vxr::BuildToneCurve(vxr::ImageStyleFor(type % 5, type == 5), {step, -step, step}, mode, t);
        EXPECT_EQ(t[0], 0);
        for (int i = 1; i < 256; ++i) ASSERT_GE(t[i], t[i - 1]) << i;
        EXPECT_NEAR(t[255], 255 * vxr::TonerScale(mode), 8.0);
      }
    }
  }
  for (int b : {-100, 0, 100})
    for (int c : {-100, 0, 100}) {
      std::uint8_t in[256];
      vxr::BuildInputCurve(b, c, in);
      EXPECT_EQ(in[0], 0);
      EXPECT_EQ(in[255], 255) << "paper white stays white at brightness " << b << " contrast " << c;
      for (int i = 1; i < 256; ++i) ASSERT_GE(in[i], in[i - 1]);
    }
}

TEST(ColorlibTone, BlackGenerationNeverRemovesMoreThanTheGreyComponent) {
  for (int type = 0; type <= 5; ++type) {
    std::uint8_t kgen[256], ucr[256];
    vxr::BuildBlackGeneration(vxr::ImageStyleFor(type % 5, type == 5), type == 5, kgen, ucr);
    for (int k = 0; k < 256; ++k) {
      ASSERT_LE(ucr[k], k);
      if (type == 5) {
        ASSERT_EQ(kgen[k] + ucr[k], 0) << "complementary generates no black";
      }
    }
    if (type < 5) {
      EXPECT_EQ(kgen[255], 255);
    }
  }
}

TEST(ColorlibTone, PlaneScreensHaveDistinctAnglesAndOneFrequency) {
  for (auto kind :
       {vxr::ScreenKind::kStandard, vxr::ScreenKind::kFiner, vxr::ScreenKind::kSmoother}) {
    for (int scale : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "screen " << static_cast<int>(kind) << " scale " << scale);
      double angle[4], period[4];
      for (int p = 0; p < 4; ++p) {
        const vxr::ScreenGeometry g = vxr::ScreenFor(kind, static_cast<vxr::Plane>(p), scale);
        angle[p] = vxr::ScreenAngle(g);
        period[p] = vxr::CellPeriod(g) / scale;
      }
      for (int a = 0; a < 4; ++a) {
        EXPECT_NEAR(period[a], period[3], period[3] * 0.06) << "plane " << a;
        for (int b = a + 1; b < 4; ++b) {
          const double d = std::fmod(std::fabs(angle[a] - angle[b]), 90.0);
          EXPECT_GE(std::min(d, 90.0 - d), 14.0) << "planes " << a << " and " << b;
        }
      }
    }
  }
}

TEST(ColorlibTone, ThresholdTileRanksEveryPixelOnce) {
  // Every level 0..255 sets its share of the tile, so a flat patch has 256 distinct steps.
  const vxr::ScreenGeometry g = vxr::ScreenFor(vxr::ScreenKind::kStandard, vxr::kPlaneC, 1);
  std::vector<std::uint8_t> tile(static_cast<size_t>(g.tile) * g.tile);
  vxr::BuildThresholdTile(g, tile.data());
  for (int level = 0; level <= 255; ++level) {
    long on = 0;
    for (std::uint8_t t : tile) on += level > t;
    EXPECT_NEAR(static_cast<double>(on) / tile.size(), level / 255.0, 1.0 / tile.size() + 1e-9)
        << level;
  }
}

}  // namespace
