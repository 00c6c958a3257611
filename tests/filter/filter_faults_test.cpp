// SPDX-License-Identifier: Apache-2.0
// Faults the filter must survive: spool files and output that cannot be written, planes
// whose compressed stream is longer than the plane, and the duplex page turning.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>

#include "filter_harness.h"

namespace {

using ft::FilterRun;
using ft::Page;
using ft::RunFilter;
using ft::SentHeights;

TEST(FilterFaults, ShortSpoolWriteFailsTheJob) {
  FilterRun run;
  run.pages = {Page("a6,grey,pattern=black,h=2"), Page("letter,rgb,pattern=photo,h=2000")};
  run.env["KAVREN_LIBDIR"] = kt::ColorLibDir();
  // Files may not grow past 64 KiB: the second page's spool file comes up short.
  run.inChild = [] {
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{65536, 65536};
    setrlimit(RLIMIT_FSIZE, &lim);
  };
  auto r = RunFilter(run);
  EXPECT_EQ(1, r.proc.status);
  EXPECT_TRUE(r.proc.out.empty());
  EXPECT_NE(std::string::npos,
            r.proc.err.find("ERROR: Unable to write page spool file: File too large"))
      << r.proc.err;
  EXPECT_TRUE(r.spoolLeft.empty());
}

// The job ends at the first failed write, simplex or duplex, with one ERROR: line.
TEST(FilterFaults, OutputThatCannotBeWritten) {
  const std::pair<const char *, const char *> cases[] = {
      {"", "a6,grey,pattern=black,h=2"},
      {"Duplex=DuplexNoTumble", "a6,grey,pattern=black,h=2,copies=2,collate=1"}};
  for (const auto &[options, page] : cases) {
    SCOPED_TRACE(options);
    FilterRun run;
    run.options = options;
    run.pages = {Page(page)};
    run.inChild = [] {
      int fd = open("/dev/full", O_WRONLY);
      dup2(fd, 1);
      close(fd);
    };
    auto r = RunFilter(run);
    EXPECT_EQ(1, r.proc.status);
    const std::string error = "ERROR: Unable to write print data: No space left on device";
    const std::size_t at = r.proc.err.find(error);
    EXPECT_NE(std::string::npos, at) << r.proc.err;
    EXPECT_EQ(std::string::npos, r.proc.err.find(error, at + 1)) << r.proc.err;
    EXPECT_EQ(std::string::npos, r.proc.err.find("Ready to print")) << r.proc.err;
    EXPECT_TRUE(r.spoolLeft.empty());
  }
}

struct TurnCase {
  const char *name;
  const char *options;
  bool page1Turned, page2Turned;
  uint32_t page1Mirror;  // mirror width of page 1 when turned (0: line width)
};

void PrintTo(const TurnCase &c, std::ostream *os) {
  *os << c.name;
}

class FilterDuplexTurning : public ::testing::TestWithParam<TurnCase> {};

TEST_P(FilterDuplexTurning, DecodedPlanesShowWhichPagesAreTurned) {
  const TurnCase &c = GetParam();
  FilterRun run;
  run.options = c.options;
  run.pages = {Page("letter,rgb,pattern=bars,h=5"), Page("letter,grey,pattern=gradient,h=6")};
  auto r = RunFilter(run);
  ASSERT_EQ(0, r.proc.status) << r.proc.err;
  ASSERT_EQ(2u, r.job.pages.size());
  // Sent 2, 1.
  ft::ExpectPlanesMatch(r.job.pages[0],
                        ft::PredictPlanes(run.pages[1], 5120, c.page2Turned, 0, 613), "page 2");
  ft::ExpectPlanesMatch(r.job.pages[1],
                        ft::PredictPlanes(run.pages[0], 5120, c.page1Turned, c.page1Mirror),
                        "page 1");
}

const TurnCase kTurnCases[] = {
    {"LongEdge", "Duplex=DuplexNoTumble", true, false, 5100},
    {"LongEdgeRotated", "Duplex=DuplexNoTumble ImageRotation=true", false, true, 0},
    {"ShortEdge", "Duplex=DuplexTumble", false, false, 0},
    {"ShortEdgeRotated", "Duplex=DuplexTumble ImageRotation=true", true, true, 0},
};

INSTANTIATE_TEST_SUITE_P(Modes, FilterDuplexTurning, ::testing::ValuesIn(kTurnCases),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The keep-alive signal interrupts sleeps; the pause after a page still lasts its seconds.
TEST(FilterFaults, KeepAliveSignalDoesNotShortenThePagePause) {
  FilterRun run;
  run.viaStdin = true;
  run.pages = {ft::Page("a6,grey,pattern=black,h=2")};
  run.stdinChunk = 1 << 30;  // the whole stream, then the callback
  run.onChunk = [](int pid, std::size_t) {
    for (int i = 0; i < 5; ++i) {
      usleep(200000);
      kill(pid, SIGALRM);
    }
  };
  auto start = std::chrono::steady_clock::now();
  auto r = RunFilter(run);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(0, r.proc.status) << r.proc.err;
  EXPECT_EQ(1u, r.job.pages.size());
  EXPECT_GE(seconds, 2.5);
}

}  // namespace
