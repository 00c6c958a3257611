// SPDX-License-Identifier: Apache-2.0
// Broken and hostile raster streams, job texts and signals, through the real filter: a job
// that cannot be printed as sent ends with one ERROR: line, status 1, nothing on standard
// output and no spool file left.
#include <cups/raster.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

#include "filter_harness.h"

namespace {

using ft::FilterRun;
using ft::LinesWith;
using ft::Page;
using ft::RunFilter;
using ft::SentHeights;
using ft::SetHeaderField;

constexpr std::size_t kHeaderSize = sizeof(cups_page_header2_t);

#define FIELD(name) offsetof(cups_page_header2_t, name)

// The job was refused before anything went to the printer.
void ExpectRefused(const ft::FilterResult &r, const std::string &message, const std::string &what) {
  EXPECT_EQ(1, r.proc.status) << what << "\n" << r.proc.err;
  EXPECT_TRUE(r.proc.out.empty()) << what;
  EXPECT_TRUE(r.spoolLeft.empty()) << what;
  EXPECT_EQ(1u, LinesWith(r.proc.err, "ERROR:").size()) << what << "\n" << r.proc.err;
  EXPECT_NE(std::string::npos, r.proc.err.find(message)) << what << "\n" << r.proc.err;
  EXPECT_EQ(std::string::npos, r.proc.err.find("runtime error")) << what << "\n" << r.proc.err;
}

TEST(FilterHostile, DuplexFillerPageHasTheGeometryOfItsBlock) {
  // A4 landscape raster: the page is turned upright and becomes a custom size of 5120 pixels.
  FilterRun run;
  run.options = "Duplex=DuplexNoTumble";
  run.pages = {Page("w=842,l=595,width=4000,grey,pattern=black,h=3")};
  auto r = RunFilter(run);
  ASSERT_EQ(0, r.proc.status) << r.proc.err;
  ASSERT_TRUE(r.job.ok) << r.job.error;
  ASSERT_EQ(2u, r.job.pages.size());
  EXPECT_EQ((std::vector<uint32_t>{3, 3}), SentHeights(r.job));
  for (std::size_t i = 0; i < 2; ++i) {
    const qx::Page &p = r.job.pages[i];
    EXPECT_EQ(5120u, p.start.u32(qx::sp::kLineWidth)) << "page sent " << i + 1;
    EXPECT_EQ(r.job.pages[1].start.u16(qx::sp::kPaperWidth), p.start.u16(qx::sp::kPaperWidth));
    for (const qx::Bitmap &plane : ft::DecodePlanes(p)) {
      EXPECT_EQ(p.start.u32(qx::sp::kLineWidth), plane.width) << "page sent " << i + 1;
      EXPECT_EQ(p.start.u32(qx::sp::kLines), plane.height) << "page sent " << i + 1;
    }
  }
  EXPECT_EQ(0u, ft::DecodePlanes(r.job.pages[0])[0].countDots()) << "the filler page is blank";
}

struct CutCase {
  const char *name;
  qx::RasterFormat format;
  bool onePage;      // the stream holds page 1 only (else pages 1 and 2)
  long keepAfterP1;  // bytes kept after page 1's data (-1: the whole stream)
  uint32_t height1;  // page 1's header claims this many lines (0: as written)
  int endedInPage;   // 0: the job prints
};

void PrintTo(const CutCase &c, std::ostream *os) {
  *os << c.name;
}

class FilterStreamEnd : public ::testing::TestWithParam<CutCase> {};

TEST_P(FilterStreamEnd, IsTheEndOfTheJobOnlyBetweenPages) {
  const CutCase &c = GetParam();
  const qx::PageSpec p1 = Page("a6,grey,pattern=black,h=4"), p2 = Page("a6,grey,pattern=text,h=6");
  const std::size_t p1Bytes = qx::RasterToString({p1}, c.format).size();
  FilterRun run;
  run.format = c.format;
  run.pages = c.onePage ? std::vector<qx::PageSpec>{p1} : std::vector<qx::PageSpec>{p1, p2};
  run.editRaster = [&](std::string &raster) {
    if (c.keepAfterP1 >= 0) raster.resize(p1Bytes + static_cast<std::size_t>(c.keepAfterP1));
    if (c.height1) SetHeaderField(raster, 0, FIELD(cupsHeight), c.height1);
  };
  auto r = RunFilter(run);
  if (c.endedInPage == 0) {
    EXPECT_EQ(0, r.proc.status) << r.proc.err;
    EXPECT_EQ(c.onePage || c.keepAfterP1 == 0 ? 1u : 2u, r.job.pages.size());
    return;
  }
  ExpectRefused(r, "ERROR: The raster stream ended inside page " + std::to_string(c.endedInPage),
                c.name);
}

const CutCase kCutCases[] = {
    {"EndAfterPage1", qx::RasterFormat::kV3, false, 0, 0, 0},
    {"CutInsideHeaderOfPage2", qx::RasterFormat::kV3, false, 100, 0, 2},
    {"CutAfterFourBytesOfHeader", qx::RasterFormat::kV3, false, 4, 0, 2},
    {"CutInsideLineOfPage2", qx::RasterFormat::kV3, false, long(kHeaderSize) + 1000, 0, 2},
    {"HeaderClaimsMoreLines", qx::RasterFormat::kV3, true, -1, 6000, 1},
    {"CompressedWhole", qx::RasterFormat::kV2Compressed, false, -1, 0, 0},
    {"CompressedCutInsideHeader", qx::RasterFormat::kV2Compressed, false, 100, 0, 2},
    {"CompressedCutInsideLine", qx::RasterFormat::kV2Compressed, false, long(kHeaderSize) + 3, 0,
     2},
};

INSTANTIATE_TEST_SUITE_P(Cases, FilterStreamEnd, ::testing::ValuesIn(kCutCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct HeaderCase {
  const char *name;
  const char *page;
  std::vector<std::pair<std::size_t, uint32_t>> fields;  // header fields of page 1 to set
  const char *error;                                     // nullptr: the job prints
};

void PrintTo(const HeaderCase &c, std::ostream *os) {
  *os << c.name;
}

class FilterHostileHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(FilterHostileHeader, IsRefusedBeforeAnythingIsSized) {
  const HeaderCase &c = GetParam();
  FilterRun run;
  run.pages = {Page(c.page)};
  run.editRaster = [&](std::string &raster) {
    for (auto [field, value] : c.fields) SetHeaderField(raster, 0, field, value);
  };
  auto r = RunFilter(run);
  if (c.error) {
    ExpectRefused(r, c.error, c.name);
    EXPECT_TRUE(LinesWith(r.proc.err, "PAGE:").empty()) << "CUPS would count the page";
    return;
  }
  EXPECT_EQ(0, r.proc.status) << r.proc.err;
  ASSERT_EQ(1u, r.job.pages.size());
  EXPECT_NE(0u, ft::DecodePlanes(r.job.pages[0]).back().countDots()) << "a black page";
  EXPECT_EQ(std::string::npos, r.proc.err.find("runtime error")) << r.proc.err;
}

constexpr uint32_t kMax = 0xFFFFFFFFu;

const HeaderCase kHeaderCases[] = {
    {"HugePageSize",
     "a6,grey,pattern=black,h=2",
     {{FIELD(PageSize[0]), kMax}, {FIELD(PageSize[1]), kMax}},
     "ERROR: Page 1: Unsupported page: paper of 4294967295 x 4294967295 points (the printer takes "
     "at most 612 x 1008)"},
    {"PaperLongerThanLegal",
     "a6,grey,pattern=black,h=2",
     {{FIELD(PageSize[1]), 1300}},
     "ERROR: Page 1: Unsupported page: paper of 297 x 1300 points"},
    {"HugeResolution",
     "a6,grey,pattern=black,h=2",
     {{FIELD(HWResolution[0]), kMax}, {FIELD(HWResolution[1]), kMax}},
     // Refused by the resolution check, before the geometry is computed.
     "ERROR: Unsupported raster resolution 4294967295x4294967295 dpi"},
    {"TwoMillionLines",
     "a6,grey,pattern=black,h=2",
     {{FIELD(cupsHeight), 2000000}},
     "ERROR: Page 1: Unsupported page: 2475 pixels by 2000000 lines at 600 dpi"},
    {"FourBillionCollatedCopies",
     "a6,grey,pattern=black,h=2,collate=1",
     {{FIELD(NumCopies), kMax}},
     "ERROR: Page 1: Unsupported job: 4294967295 copies (at most 9999)"},
    {"TenThousandCopies",
     "a6,grey,pattern=black,h=2",
     {{FIELD(NumCopies), 10000}},
     "ERROR: Page 1: Unsupported job: 10000 copies (at most 9999)"},
    {"GreyInK",
     "a6,grey,pattern=black,h=2",
     {{FIELD(cupsColorSpace), CUPS_CSPACE_K}},
     "ERROR: Page 1: Unsupported raster: colour space K (3) at 8 bits per pixel (W or sGray "
     "expected)"},
    {"RgbInCmy",
     "a6,rgb,pattern=black,h=2",
     {{FIELD(cupsColorSpace), CUPS_CSPACE_CMY}},
     "ERROR: Page 1: Unsupported raster: colour space CMY (4) at 24 bits per pixel (RGB or sRGB "
     "expected)"},
    {"ColourSpaceOutsideTheEnum",
     "a6,rgb,pattern=black,h=2",
     {{FIELD(cupsColorSpace), 0xFFF80000u}},
     "ERROR: Page 1: Unsupported raster: colour space unknown (4294443008) at 24 bits per pixel"},
    {"GreyInW", "a6,grey,pattern=black,h=2", {{FIELD(cupsColorSpace), CUPS_CSPACE_W}}, nullptr},
    {"RgbInSrgb", "a6,rgb,pattern=black,h=2", {{FIELD(cupsColorSpace), CUPS_CSPACE_SRGB}}, nullptr},
    {"LandscapeA4", "w=842,l=595,width=4000,grey,pattern=black,h=2", {}, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, FilterHostileHeader, ::testing::ValuesIn(kHeaderCases),
                         [](const auto &info) { return std::string(info.param.name); });

// libcups refuses these values without a message of its own: the ERROR: line gives the reason,
// and only the page printed before is counted.
TEST(FilterHostile, InvalidHeaderOfPage2HasAReason) {
  for (auto [field, value] : {std::pair{FIELD(cupsBitsPerColor), 0u}, {FIELD(cupsHeight), 0u}}) {
    FilterRun run;
    run.format = qx::RasterFormat::kV3;
    run.pages = {Page("a6,grey,pattern=black,h=2"), Page("a6,grey,pattern=black,h=2")};
    run.editRaster = [&](std::string &raster) { SetHeaderField(raster, 1, field, value); };
    auto r = RunFilter(run);
    EXPECT_EQ(1, r.proc.status) << r.proc.err;
    EXPECT_EQ((std::vector<std::string>{"ERROR: Invalid raster header of page 2: libcups refused "
                                        "its pixel format, line length or height (1 to 240 bits "
                                        "per pixel, 1 to 16 per colour, whole pixels per line, "
                                        "at least one line)"}),
              LinesWith(r.proc.err, "ERROR:"))
        << r.proc.err;
    EXPECT_EQ((std::vector<std::string>{"PAGE: 1 1"}), LinesWith(r.proc.err, "PAGE:"));
  }
}

TEST(FilterHostile, CollateOutsideItsEnumIsNotCollated) {
  FilterRun run;
  run.pages = {Page("a6,grey,pattern=black,h=2,copies=2")};
  run.editRaster = [](std::string &raster) {
    SetHeaderField(raster, 0, FIELD(Collate), 0xFFF80000u);
  };
  auto r = RunFilter(run);
  ASSERT_EQ(0, r.proc.status) << r.proc.err;
  EXPECT_EQ(std::string::npos, r.proc.err.find("runtime error")) << r.proc.err;
  EXPECT_EQ("2", r.job.headerValue("@PJL SET COPIES="));
  EXPECT_EQ(1u, r.job.pages.size()) << "the printer makes the copies";
}

TEST(FilterHostile, JobTextsStayOnOneLine) {
  FilterRun run;
  run.viaStdin = true;
  run.pages = {Page("a6,grey,pattern=black,h=2")};
  run.argvOverride = {"7\nATTR: marker-levels=1", "tester\nPAGE: 98 1",
                      "Title\nPAGE: 99 1\rINFO: x", "1",
                      "x=1\nPPD: DefaultPageSize=A4 com.apple.print.PrintSettings.PMDuplexing..n."
                      "='1\nSTATE: +toner-low'"};
  auto r = RunFilter(run);
  ASSERT_EQ(0, r.proc.status) << r.proc.err;
  EXPECT_EQ((std::vector<std::string>{"PAGE: 1 1"}), LinesWith(r.proc.err, "PAGE:"));
  for (const char *forged : {"ATTR:", "PPD:", "STATE:"})
    EXPECT_TRUE(LinesWith(r.proc.err, forged).empty()) << forged << "\n" << r.proc.err;
  EXPECT_EQ(std::string::npos, r.proc.err.find('\r'));
  EXPECT_NE(std::string::npos, r.proc.err.find("DEBUG: Title PAGE: 99 1 INFO: x\n"));
  EXPECT_NE(std::string::npos, r.proc.err.find("DEBUG: 7 ATTR: marker-levels=1\n"));
  EXPECT_NE(std::string::npos, r.proc.err.find("DEBUG: nDuplex  : 1 STATE: +toner-low\n"));
}

// Waits until dir holds a file; false after 60 s.
bool WaitForFileIn(const std::string &dir) {
  for (int i = 0; i < 6000; ++i) {
    if (!kt::ListDir(dir).empty()) return true;
    usleep(10000);
  }
  return false;
}

// Waits until process pid has ended (a zombie of ours), at most 5 s. Under ThreadSanitizer a
// signal caught in a read that the kernel restarts (SA_RESTART) reaches the filter's handler
// only when the read returns, here when the rest of the stream arrives after the wait.
void WaitUntilEnded(int pid) {
  for (int i = 0; i < 500; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t close = line.rfind(')');
    if (close == std::string::npos || line.compare(close + 2, 1, "Z") == 0) return;
    usleep(10000);
  }
}

TEST(FilterHostile, HangupWhilePagesAreSpooledDeletesThem) {
  kt::TempDir spool("qxhup");
  const qx::PageSpec p1 = Page("a6,grey,pattern=black,h=4");
  FilterRun run;
  run.viaStdin = true;
  run.env["TMPDIR"] = spool.path();
  run.pages = {p1, Page("a6,grey,pattern=black,h=5")};
  // Page 1 and a bit of page 2's header: the filter spools page 1, then waits for more.
  run.stdinChunk = qx::RasterToString({p1}).size() + 50;
  bool spooled = false;
  run.onChunk = [&](int pid, std::size_t written) {
    if (written != run.stdinChunk) return;
    spooled = WaitForFileIn(spool.path());
    kill(pid, SIGHUP);
    WaitUntilEnded(pid);
  };
  auto r = RunFilter(run);
  ASSERT_TRUE(spooled);
  EXPECT_EQ(SIGHUP, r.proc.signal);
  EXPECT_TRUE(r.proc.out.empty());
  const std::vector<std::string> left = kt::ListDir(spool.path());
  std::string names;
  for (const std::string &n : left) names += " " + n;
  EXPECT_TRUE(left.empty()) << "left in the spool:" << names << "\n" << r.proc.err;
}

}  // namespace
