// SPDX-License-Identifier: Apache-2.0
// Option tables, grey row lengths, mirroring, the blank test and the turned-page rule.
#include <gtest/gtest.h>

#include <vector>

#include "band_callbacks.h"
#include "job_state.h"
#include "line_feed.h"
#include "render_settings.h"
#include "table_options.h"

namespace {

struct IntCase {
  const char *choice;
  int value;
};

TEST(RenderMapping, BalanceChoices) {
  const IntCase cases[] = {{"+3", 3}, {"3", 3},  {"+2", 2},  {"2", 2},   {"+1", 1},
                           {"1", 1},  {"0", 0},  {"-1", -1}, {"-2", -2}, {"-3", -3},
                           {"4", 0},  {"-4", 0}, {"", 0},    {"+3x", 0}, {nullptr, 0}};
  for (const product::Option *balance : table_options::kBalance)
    for (const auto &c : cases)
      EXPECT_EQ(BalanceValueForChoice(*balance, c.choice), c.value)
          << balance->keyword << " " << (c.choice ? c.choice : "null");
}

TEST(RenderMapping, BalanceWordMapsEachNibble) {
  EXPECT_EQ(BalanceWord(2, -1, 0), 0x530u);  // Cyan High +2, Mid -1
  EXPECT_EQ(BalanceWord(0, 0, -3), 0x001u);  // Black Low -3
  EXPECT_EQ(BalanceWord(-3, -2, -1), 0x123u);
  EXPECT_EQ(BalanceWord(1, 2, 3), 0x456u);
  EXPECT_EQ(BalanceWord(0, 0, 0), 0u);
}

TEST(RenderMapping, BrightnessAndStrengthChoices) {
  // choice, brightness, contrast/chroma
  const struct {
    const char *choice;
    int brightness, strength;
  } cases[] = {
      {"-20", -20, -20},
      {"150", 0, 0},
      {"100", 100, 100},
      {"-100", -100, -100},
      {"-101", 0, 0},
      {"+25", 25, 25},
      {"40 percent", 40, 40},  // leading digits, rest ignored
      {"abc", 0, 0},
      {"99999999999999999999", 0, 0},  // past the int range
      {"Weakest (-100)", 0, -100},
      {"Weaker (-75)", 0, -75},
      {"Weaker (-50)", 0, -50},
      {"Weak (-25)", 0, -25},
      {"Strong (+25)", 0, 25},
      {"stronger (+50)", 0, 50},  // labels compare without case
      {"Stronger (+75)", 0, 75},
      {"Strongest (+100)", 0, 100},
      {nullptr, 0, 0},
  };
  for (const auto &c : cases) {
    const char *name = c.choice ? c.choice : "null";
    EXPECT_EQ(LevelForChoice(table_options::kBrightness, c.choice), c.brightness) << name;
    EXPECT_EQ(LevelForChoice(table_options::kContrast, c.choice), c.strength) << name;
    EXPECT_EQ(LevelForChoice(table_options::kChroma, c.choice), c.strength) << name;
  }
}

TEST(RenderMapping, ImageTypeScreenTonerAndMedia) {
  const struct {
    const char *choice;
    uint32_t value;
  } images[] = {{"TextPhoto", 0}, {"Photo", 1}, {"webpages", 2}, {"Graphics", 3},
                {"POP", 4},       {"Other", 0}, {nullptr, 0}},
    screens[] = {{"Auto", 0},         {"Standard", 0}, {"Gradation", 0x300},
                 {"FINENESS", 0x200}, {"Other", 0},    {nullptr, 0}};
  for (const auto &c : images) EXPECT_EQ(ImageTypeForChoice(c.choice), c.value) << c.choice;
  for (const auto &c : screens) EXPECT_EQ(ScreenForChoice(c.choice), c.value) << c.choice;

  EXPECT_EQ(TonerModeForChoice(nullptr, 2), 2);  // unmarked keeps the mode
  EXPECT_EQ(TonerModeForChoice("3", 0), 3);
  EXPECT_EQ(TonerModeForChoice("1", 3), 1);
  EXPECT_EQ(TonerModeForChoice("4", 3), 0);
  EXPECT_EQ(TonerModeForChoice("Off", 3), 0);

  const uint8_t media[] = {1, 2, 3, 4, 5, 1, 1, 1};  // cupsMediaType 0..7
  for (unsigned t = 0; t < 8; ++t) EXPECT_EQ(MediaCodeForMediaType(t), media[t]) << t;
}

TEST(RenderMapping, GreyRowLengths) {
  const struct {
    const char *name;
    uint32_t margin;
    int dpi;
    int general, simplexInstance0;
  } cases[] = {
      {"Letter 600", 4902, 600, 613, 613},
      {"A4 1200 (mod 8 below 4)", 4760, 1200, 1191, 1192},
      {"Letter 1200 (mod 8 not below 4)", 4902, 1200, 1226, 1226},
      {"A5 600", 3302, 600, 413, 413},
      {"zero margin", 0, 600, 1, 1},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(GreyRowLength(c.margin, c.dpi, false), c.general) << c.name;
    EXPECT_EQ(GreyRowLength(c.margin, c.dpi, true), c.simplexInstance0) << c.name;
  }
}

TEST(RenderMapping, MirrorGreyAndColourLines) {
  // Grey a, b, c then white: the mirror starts white and ends c, b, a.
  std::vector<unsigned char> grey(8, 255), out(8, 0);
  grey[0] = 1, grey[1] = 2, grey[2] = 3;
  MirrorLine(grey.data(), out.data(), 8, false, 8);
  EXPECT_EQ(out, (std::vector<unsigned char>{255, 255, 255, 255, 255, 3, 2, 1}));

  // Colour (10, 20, 30) at x = 0 arrives at x = W - 1 with its bytes in order.
  std::vector<unsigned char> rgb(12, 255), rgbOut(12, 0);
  rgb[0] = 10, rgb[1] = 20, rgb[2] = 30, rgb[3] = 40;
  MirrorLine(rgb.data(), rgbOut.data(), 4, true, 4);
  EXPECT_EQ(rgbOut,
            (std::vector<unsigned char>{255, 255, 255, 255, 255, 255, 40, 255, 255, 10, 20, 30}));

  // Across P = 3 of W = 4: pixel x = line pixel P - 1 - x, white beyond P.
  std::vector<unsigned char> across(12, 0);
  MirrorLine(rgb.data(), across.data(), 4, true, 3);
  EXPECT_EQ(across,
            (std::vector<unsigned char>{255, 255, 255, 40, 255, 255, 10, 20, 30, 255, 255, 255}));
  // P past W is clamped to W.
  MirrorLine(rgb.data(), across.data(), 4, true, 99);
  EXPECT_EQ(across, rgbOut);
}

TEST(RenderMapping, BlankTest) {
  const std::vector<unsigned char> white(6, 255);
  std::vector<unsigned char> lastGrey = white;
  lastGrey[5] = 254;
  std::vector<unsigned char> colour = white;
  colour[5] = 254;  // pixel 1 is (255, 255, 254)
  const struct {
    const char *name;
    const std::vector<unsigned char> *line;
    int w;
    bool colour, save;
    unsigned char before, after;
  } cases[] = {
      {"saving off sets the flag", &white, 6, false, false, 0, 1},
      {"white grey line", &white, 6, false, true, 0, 0},
      {"254 in the last grey pixel", &lastGrey, 6, false, true, 0, 1},
      {"colour (255, 255, 254)", &colour, 2, true, true, 0, 1},
      {"white colour line", &white, 2, true, true, 0, 0},
      {"width 0 leaves the flag", &lastGrey, 0, false, true, 0, 0},
      {"already set stays set", &white, 6, false, true, 1, 1},
  };
  for (const auto &c : cases) {
    std::atomic<unsigned char> flag{c.before};
    BlankTest(c.line->data(), c.w, c.colour, c.save, &flag);
    EXPECT_EQ(flag.load(), c.after) << c.name;
  }
}

TEST(RenderMapping, TurnedPagesAndMirrorWidth) {
  const struct {
    int duplex, rotation, page;
    bool turned;
  } cases[] = {
      {0, 0, 1, false}, {0, 1, 1, true},  {0, 1, 2, true},  // simplex: rotation only
      {1, 0, 1, true},  {1, 0, 2, false}, {1, 0, 3, true},  // long edge: odd pages
      {1, 1, 1, false}, {1, 1, 2, true},                    // long edge, rotated: even pages
      {2, 0, 1, false}, {2, 0, 2, false}, {2, 1, 1, true}, {2, 1, 2, true},  // short edge
  };
  for (const auto &c : cases) {
    Job job;
    job.g_DuplexMode = c.duplex, job.imagerotationflag = c.rotation, job.Page = c.page;
    SCOPED_TRACE(testing::Message()
                 << "duplex " << c.duplex << " rotation " << c.rotation << " page " << c.page);
    EXPECT_EQ(IsTurnedPage(job), c.turned);
    EXPECT_EQ(LineIsMirrored(job, true), c.turned);
    EXPECT_EQ(LineIsMirrored(job, false), c.rotation == 1);
    const bool acrossPaper = c.duplex == 1 && c.rotation == 0 && c.page % 2 == 1;
    EXPECT_EQ(MirrorWidth(job, true, true, 512, 400), acrossPaper ? 400 : 512);
    EXPECT_EQ(MirrorWidth(job, true, false, 512, 400), 512);  // grey lines: always W
    EXPECT_EQ(MirrorWidth(job, false, true, 512, 400), 512);  // simplex line function: W
    EXPECT_EQ(MirrorWidth(job, true, true, 512, 900), 512);   // P clamped to W
  }
}

}  // namespace
