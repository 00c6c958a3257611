// SPDX-License-Identifier: Apache-2.0
// Whole small pages through the four instances: every plane row against a prediction made
// from the test colour library's halftone rule, upright and turned, simplex and duplex.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "band_callbacks.h"
#include "colorlib_binding.h"
#include "geometry.h"
#include "job_state.h"
#include "line_feed.h"
#include "page_buffers.h"
#include "render_fixture.h"
#include "render_settings.h"

namespace {

constexpr int kW = 512;
constexpr uint32_t kB = kW / 8;

// Raster pixel value of page line n, pixel x, channel ch (asymmetric, so a mirror shows).
unsigned char Pattern(uint32_t n, uint32_t x, int ch) {
  return static_cast<unsigned char>((n * 53 + x * 7 + ch * 91 + (x * x) / 5) % 256);
}

struct PageCase {
  const char *name;
  bool colour;
  uint32_t height, resolution;
  int dpiClass;
  bool duplexLoop;
  int duplexMode, page;
  const char *rotation;   // "ImageRotation" choice
  int model;              // pagemodel; 11 uses kCustomMargin
  uint32_t rasterPixels;  // pixels per raster line (rest stays white)
};
constexpr uint32_t kCustomMargin = 200;  // grey m = 26 at 600, 51 (52 for UnlockBuffer) at 1200
constexpr uint32_t kPaperWidth = 400;    // P for the mirror across the paper width

class RenderPage : public testing::Test {
 protected:
  void SetUp() override {
    rt::LoadTestColorLibrary();
    for (const char *v : {"KAVREN_TESTCL_REFUSE_INIT", "KAVREN_TESTCL_REFUSE_SCREEN",
                          "KAVREN_TESTCL_EXTRA_LINES", "KAVREN_TESTCL_LOG"})
      unsetenv(v);
  }
  void TearDown() override {
    unsetenv("KAVREN_TESTCL_EXTRA_LINES");
    page_.reset();
    UnloadColorLibrary();
  }

  // A fresh job and page for each case.
  void Fresh() {
    job_ = Job{};
    page_ = std::make_unique<PageState>();
  }

  void Run(const PageCase &c, const rt::LineMaker &maker, const rt::Marks &extra = {}) {
    Fresh();
    job_.g_DuplexMode = c.duplexMode, job_.Page = c.page, job_.dpi = c.dpiClass;
    job_.pagemodel = c.model;
    job_.PaperWidthMarginInPixel[kCustomPaper] = kCustomMargin;
    page_->PaperWidthInPixel = kPaperWidth;
    rt::Marks marks = {{"ImageRotation", c.rotation}};
    marks.insert(marks.end(), extra.begin(), extra.end());
    ppd_ = rt::OpenFixturePpd(dir_, "(Kavren TX460)", rt::RenderOptions(), marks);
    rt::PageSetup setup;
    setup.colour = c.colour;
    setup.fw = kW;
    setup.height = c.height;
    setup.resolution = c.resolution;
    setup.bytesPerLine = c.rasterPixels * (c.colour ? 3 : 1);
    setup.duplexLoop = c.duplexLoop;
    rt::RunPage(job_, *page_, ppd_.get(), setup, maker);
  }

  kt::TempDir dir_{"render"};
  rt::PpdPtr ppd_;
  Job job_;
  std::unique_ptr<PageState> page_;
};

rt::LineMaker PatternLines(bool colour) {
  return [colour](uint32_t n, unsigned char *line, uint32_t bytes) {
    for (uint32_t i = 0; i < bytes; ++i)
      line[i] = colour ? Pattern(n, i / 3, i % 3) : Pattern(n, i, 0);
  };
}

// Pixel the colour library receives at x of page line n.
unsigned char Received(const PageCase &c, uint32_t n, uint32_t x, int ch, bool turned) {
  uint32_t src = x;
  if (turned) {
    const bool acrossPaper = c.duplexLoop && c.colour && c.duplexMode == 1 &&
                             std::string(c.rotation) != "true" && c.page % 2 == 1;
    const uint32_t across = acrossPaper ? kPaperWidth : kW;
    if (x >= across) return 255;
    src = across - 1 - x;
  }
  return src < c.rasterPixels ? Pattern(n, src, c.colour ? ch : 0) : 255;
}

// Halftoned output line of page line n for plane p (0 C, 1 M, 2 Y, 3 K).
std::vector<unsigned char> OutputLine(const PageCase &c, uint32_t n, int p, bool turned) {
  std::vector<unsigned char> out(kB, 0);
  for (uint32_t x = 0; x < static_cast<uint32_t>(kW); ++x) {
    bool dot;
    if (!c.colour) {
      dot = Received(c, n, x, 0, turned) < 128;
    } else if (p < 3) {
      dot = Received(c, n, x, p, turned) < 128;
    } else {
      dot = Received(c, n, x, 0, turned) < 128 && Received(c, n, x, 1, turned) < 128 &&
            Received(c, n, x, 2, turned) < 128;
    }
    if (dot) out[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
  }
  return out;
}

uint32_t GreyCopy(const PageCase &c, uint32_t n) {
  const uint32_t margin = c.model == kCustomPaper ? kCustomMargin : PaperWidthMargins()[c.model];
  int64_t m = static_cast<int64_t>(margin) * c.dpiClass / 4800 + 1;
  if (!c.duplexLoop && n % 4 == 0) m = int64_t(c.dpiClass) * 8 * (margin / 8 + 1) / 600 / 8;
  return m < kB ? static_cast<uint32_t>(m) : kB;
}

// Expected plane rows of the whole page.
void ExpectPlanes(const PageCase &c, const PageState &page) {
  const bool turned = (std::string(c.rotation) == "true") != (c.duplexMode == 1 && c.page % 2);
  const unsigned char *planes[4];  // C, M, Y, K
  for (int slot = 0; slot < 4; ++slot) planes[slot] = page.buffers.plane[slot].one_bitbuff;
  for (int p = c.colour ? 0 : 3; p < 4; ++p) {
    ASSERT_NE(planes[p], nullptr);
    for (uint32_t n = 0; n < c.height; ++n) {
      std::vector<unsigned char> want(kB, 0), line = OutputLine(c, n, p, turned);
      if (c.colour) {
        want = line;
      } else {
        const uint32_t copy = GreyCopy(c, n);
        std::memcpy(want.data(), line.data() + (turned ? kB - copy : 0), copy);
      }
      const uint32_t row = turned ? c.height - 1 - n : n;
      std::vector<unsigned char> got(planes[p] + row * kB, planes[p] + (row + 1) * kB);
      EXPECT_EQ(got, want) << "plane "
                           << "CMYK"[p] << " line " << n << " row " << row;
    }
  }
}

const PageCase kPages[] = {
    // name, colour, H, R, dpi, duplexLoop, duplex, page, rotation, model, raster pixels
    {"colour upright", true, 5, 600, 600, false, 0, 1, "false", 0, 500},
    {"colour turned by rotation", true, 5, 600, 600, false, 0, 1, "true", 0, 500},
    {"colour 1200 upright nine lines", true, 9, 1200, 1200, false, 0, 2, "false", 0, 512},
    {"grey 600 upright", false, 7, 600, 600, false, 0, 1, "false", kCustomPaper, 480},
    {"grey 1200 upright, UnlockBuffer one byte more", false, 9, 1200, 1200, false, 0, 1, "false",
     kCustomPaper, 512},
    {"grey 1200 turned", false, 9, 1200, 1200, false, 0, 1, "true", kCustomPaper, 512},
    {"grey long edge page 1 turned", false, 6, 1200, 1200, true, 1, 1, "false", kCustomPaper, 512},
    {"grey long edge page 2 upright", false, 6, 600, 600, true, 1, 2, "false", kCustomPaper, 512},
    {"colour long edge page 1 mirrored across P", true, 6, 600, 600, true, 1, 1, "false", 0, 512},
    {"colour long edge page 2 upright", true, 6, 600, 600, true, 1, 2, "false", 0, 512},
    {"colour long edge rotated page 2 turned", true, 5, 600, 600, true, 1, 2, "true", 0, 512},
    {"colour short edge rotated page 1 turned", true, 5, 600, 600, true, 2, 1, "true", 0, 512},
    {"grey m beyond the row (1200 class, 600 page)", false, 5, 600, 1200, false, 0, 1, "false", 0,
     512},
    {"grey m beyond the row, turned", false, 5, 600, 1200, true, 1, 1, "false", 0, 512},
    {"two lines", true, 2, 600, 600, false, 0, 1, "false", 0, 512},
};

TEST_F(RenderPage, PlanesMatchThePrediction) {
  for (const PageCase &c : kPages) {
    SCOPED_TRACE(c.name);
    Run(c, PatternLines(c.colour));
    ExpectPlanes(c, *page_);
    EXPECT_EQ(page_->isNotBlankPage.load(), 1);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(BandLinesStored(i) > 0, static_cast<uint32_t>(i) < c.height) << "instance " << i;
  }
}

TEST_F(RenderPage, ExtraLinesAreDropped) {
  setenv("KAVREN_TESTCL_EXTRA_LINES", "3", 1);
  for (const PageCase &c : {kPages[0], kPages[1], kPages[5], kPages[14]}) {
    SCOPED_TRACE(c.name);
    Run(c, PatternLines(c.colour));
    ExpectPlanes(c, *page_);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(BandLinesStored(i), static_cast<int>((c.height + 3 - i) / 4)) << i;
  }
}

TEST_F(RenderPage, BlankSheetSaving) {
  const PageCase grey = {"grey", false, 6, 600, 600, false, 0, 1, "false", 0, 512};
  const PageCase colour = {"colour", true, 6, 600, 600, false, 0, 1, "false", 0, 512};
  auto white = [](uint32_t, unsigned char *line, uint32_t bytes) { std::memset(line, 255, bytes); };
  auto lastPixel = [](unsigned char value) {
    return [value](uint32_t n, unsigned char *line, uint32_t bytes) {
      std::memset(line, 255, bytes);
      if (n == 5) line[bytes - 1] = value;  // only ink: the last byte of the last line
    };
  };
  const struct {
    const char *name;
    PageCase page;
    rt::LineMaker lines;
    const char *choice;
    unsigned char flag;
  } cases[] = {
      {"white page, saving on", grey, white, "true", 0},
      {"white page, saving on in capitals", grey, white, "TRUE", 0},
      {"white page, saving off", grey, white, "false", 1},
      {"254 at the end of the last grey line", grey, lastPixel(254), "true", 1},
      {"colour (255, 255, 254) at the end", colour, lastPixel(254), "true", 1},
      {"white colour page, saving on", colour, white, "true", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto options = rt::RenderOptions();
    for (auto &o : options)
      if (o.keyword == "KRSaveBlankSheet") o.choices = {"false", c.choice};
    Fresh();
    job_.Page = 1;
    ppd_ = rt::OpenFixturePpd(dir_, "(Kavren TX460)", options, {{"KRSaveBlankSheet", c.choice}});
    rt::PageSetup setup;
    setup.colour = c.page.colour;
    setup.height = c.page.height;
    rt::RunPage(job_, *page_, ppd_.get(), setup, c.lines);
    EXPECT_EQ(page_->isNotBlankPage.load(), c.flag);
  }
}

TEST_F(RenderPage, LinesReachTheLibraryWithTheirInstanceLine) {
  kt::TempDir logDir("render");
  const std::string log = logDir.file("lines.log");
  setenv("KAVREN_TESTCL_LOG", log.c_str(), 1);
  setenv("KAVREN_TESTCL_LOG_LINES", "1", 1);
  Run(kPages[2], PatternLines(true));
  unsetenv("KAVREN_TESTCL_LOG");
  unsetenv("KAVREN_TESTCL_LOG_LINES");
  std::vector<std::string> perJob[4];
  int ends = 0;
  for (const std::string &l : rt::LogLines(log)) {
    if (l.rfind("EndVXRCMS ", 0) == 0) {
      for (int i = 0; i < 4; ++i) {
        if (rt::LogField(l, "job") == std::to_string(g_JobHandle[i])) {
          EXPECT_EQ(rt::LogField(l, "lines"), std::to_string((9 + 3 - i) / 4)) << i;
        }
      }
      ++ends;
    }
    if (l.rfind("VXRCMS ", 0) != 0) continue;
    EXPECT_EQ(rt::LogField(l, "reserved"), "0");
    EXPECT_EQ(rt::LogField(l, "lines"), "1");
    for (int i = 0; i < 4; ++i)
      if (rt::LogField(l, "job") == std::to_string(g_JobHandle[i]))
        perJob[i].push_back(rt::LogField(l, "instanceLine"));
  }
  EXPECT_EQ(ends, 4);
  EXPECT_EQ(perJob[0], (std::vector<std::string>{"0", "1", "2"}));
  for (int i = 1; i < 4; ++i) EXPECT_EQ(perJob[i], (std::vector<std::string>{"0", "1"})) << i;
}

}  // namespace
