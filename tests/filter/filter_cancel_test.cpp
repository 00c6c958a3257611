// SPDX-License-Identifier: Apache-2.0
// Cancellation while the job is being sent, and option resolution seen through the output.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <utility>

#include "filter_harness.h"

namespace {

using ft::FilterRun;
using ft::LinesWith;
using ft::Page;
using ft::RunFilter;
using ft::SentHeights;

std::vector<int> CancelFlags(const qx::Job &job) {
  std::vector<int> f;
  for (const auto &p : job.pages) f.push_back(p.end.u8(6));
  return f;
}

// A job of large photo pages rendered with the real halftoner, read slowly, and
// cancelled as soon as the given page-start block has arrived. Each read looks only at what
// is new (and the 5 bytes before it, where a block may have begun): the stream is megabytes
// long and comes 4 KiB at a time.
FilterRun SlowReaderCancelledAtPage(int startBlock, bool *sent) {
  FilterRun run;
  run.env["KAVREN_LIBDIR"] = kt::ColorLibDir();
  run.stdoutReadSize = 4096;
  auto seen = std::make_shared<std::pair<std::size_t, int>>(0, 0);  // looked at, blocks found
  run.onStdout = [startBlock, sent, seen](int pid, const std::string &out) {
    if (*sent) return;
    seen->second += ft::CountStartBlocks(out, seen->first);
    seen->first = out.size() < 5 ? 0 : out.size() - 5;
    if (seen->second >= startBlock) {
      kill(pid, SIGTERM);
      *sent = true;
    }
  };
  return run;
}

// Photo pages told apart by their heights (500, 501, ...); extra adds to each. A page's
// stream (about 290 KB) is several times what the pipe and the filter's 64 KiB output
// buffer hold, so the filter is still sending the page when the cancel arrives.
std::vector<qx::PageSpec> PhotoPages(int count, const std::string &extra = "") {
  std::vector<qx::PageSpec> pages;
  for (int i = 0; i < count; ++i)
    pages.push_back(Page("letter,rgb,pattern=photo" + extra + ",h=" + std::to_string(500 + i)));
  return pages;
}

TEST(FilterCancel, DuringSimplexReplay) {
  bool sent = false;
  FilterRun run = SlowReaderCancelledAtPage(1, &sent);
  run.pages = PhotoPages(3);
  auto r = RunFilter(run);
  ASSERT_TRUE(sent);
  EXPECT_EQ(0, r.proc.status) << r.proc.err;
  ASSERT_TRUE(r.job.ok) << r.job.error;
  EXPECT_EQ((std::vector<uint32_t>{502}), SentHeights(r.job));
  EXPECT_EQ((std::vector<int>{1}), CancelFlags(r.job));
  EXPECT_EQ(std::vector<std::string>{"@PJL EOJ Abort"}, r.job.trailerLines);
  EXPECT_EQ(std::string::npos, r.proc.err.find("INFO: Ready to print.\n"));
  EXPECT_TRUE(r.spoolLeft.empty());
}

TEST(FilterCancel, DuringSingleDuplexAssembly) {
  bool sent = false;
  FilterRun run = SlowReaderCancelledAtPage(2, &sent);
  run.options = "Duplex=DuplexNoTumble";
  run.pages = PhotoPages(4);
  auto r = RunFilter(run);
  ASSERT_TRUE(sent);
  EXPECT_EQ(0, r.proc.status) << r.proc.err;
  ASSERT_TRUE(r.job.ok) << r.job.error;
  EXPECT_EQ((std::vector<uint32_t>{503, 501}), SentHeights(r.job));
  EXPECT_EQ((std::vector<int>{0, 1}), CancelFlags(r.job));
  EXPECT_EQ((std::vector<std::string>{"INFO: Printing side-2 page 4 ...",
                                      "INFO: Printing side-2 page 2 ...",
                                      "INFO: Printing side-1 page 3 ..."}),
            LinesWith(r.proc.err, "INFO: Printing side"));
  EXPECT_EQ(std::vector<std::string>{"@PJL EOJ Abort"}, r.job.trailerLines);
  EXPECT_TRUE(r.spoolLeft.empty());
}

TEST(FilterCancel, DuringCollatedDuplexAssembly) {
  bool sent = false;
  FilterRun run = SlowReaderCancelledAtPage(5, &sent);
  run.options = "Duplex=DuplexNoTumble";
  run.pages = PhotoPages(4, ",copies=2,collate=1");
  auto r = RunFilter(run);
  ASSERT_TRUE(sent);
  EXPECT_EQ(0, r.proc.status) << r.proc.err;
  ASSERT_TRUE(r.job.ok) << r.job.error;
  EXPECT_EQ((std::vector<uint32_t>{503, 501, 503, 501, 502}), SentHeights(r.job));
  EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 1}), CancelFlags(r.job));
  std::vector<std::string> lines = LinesWith(r.proc.err, "INFO: Printing side");
  ASSERT_EQ(6u, lines.size());
  EXPECT_EQ("INFO: Printing side-2 page 3... (1/2)", lines[4]);
  EXPECT_EQ("INFO: Printing side-2 page 3... (2/2)", lines[5]);
  EXPECT_TRUE(r.spoolLeft.empty());
}

TEST(FilterCancel, DuplexJobCancelledAfterFirstPage) {
  FilterRun run;
  run.options = "Duplex=DuplexNoTumble";
  run.viaStdin = true;
  run.pages = {Page("a6,rgb,pattern=bars,h=300"), Page("a6,rgb,pattern=bars,h=301"),
               Page("a6,rgb,pattern=bars,h=302")};
  // Within page 1 (2.2 MB): the chunk is written once the filter has read all but what its
  // 1 MiB input pipe holds.
  run.stdinChunk = (1 << 20) + 400000;
  bool sent = false;
  run.onChunk = [&](int pid, std::size_t) {
    if (!sent) kill(pid, SIGTERM);
    sent = true;
  };
  auto r = RunFilter(run);
  EXPECT_EQ(0, r.proc.status) << r.proc.err;
  ASSERT_TRUE(r.job.ok) << r.job.error;
  EXPECT_TRUE(r.job.pages.empty());
  EXPECT_EQ("1", r.job.headerValue("@PJL SET JOBATTR=PCNT:"));  // the filler page is page 2
  EXPECT_EQ("2", r.job.headerValue("@PJL SET MDPXS="));
  EXPECT_EQ((std::vector<std::string>{"INFO: Printing side-2 page 2 ...",
                                      "INFO: Printing side-1 page 1 ..."}),
            LinesWith(r.proc.err, "INFO: Printing side"));
  EXPECT_EQ(std::vector<std::string>{"@PJL EOJ Abort"}, r.job.trailerLines);
  EXPECT_TRUE(r.spoolLeft.empty());
}

struct OptionCase {
  const char *name;
  const char *ppd;  // relative to the PPD folder
  const char *options;
  const char *page;
  int paperCode;
  const char *duplex;
};

TEST(FilterOptions, ResolutionSeenInTheJob) {
  const OptionCase cases[] = {
      {"MediaGivesPageSize", "kavren-tx460w.ppd", "media=A4", "a4,grey,h=2,pattern=black", 2,
       "OFF"},
      {"PageSizeWinsOverMedia", "kavren-tx460w.ppd", "media=A4 PageSize=Letter",
       "a4,grey,h=2,pattern=black", 0, "OFF"},
      {"DrvDuplexLowerCaseTumble", "test/kavren-test-drvduplex.ppd", "DrvDuplex=drvduplextumble",
       "letter,grey,h=2,pattern=black", 1, "ON"},
      {"DrvDuplexIgnoresStandardDuplex", "test/kavren-test-drvduplex.ppd", "Duplex=DuplexTumble",
       "letter,grey,h=2,pattern=black", 1, "OFF"},
      {"PlatformDuplexOnlyLogged", "kavren-tx460w.ppd",
       "com.apple.print.PrintSettings.PMDuplexing..n.=2", "letter,grey,h=2,pattern=black", 1,
       "OFF"},
      {"UnknownPageSizeIsCustom", "kavren-tx460w.ppd", "PageSize=Custom.500x700",
       "letter,grey,h=2,pattern=black", 0, "OFF"},
  };
  for (const OptionCase &c : cases) {
    FilterRun run;
    run.ppd = kt::PpdDir() + "/" + c.ppd;
    run.options = c.options;
    run.pages = {Page(c.page)};
    auto r = RunFilter(run);
    ASSERT_EQ(0, r.proc.status) << c.name << r.proc.err;
    ASSERT_TRUE(r.job.ok) << c.name << r.job.error;
    ASSERT_FALSE(r.job.pages.empty()) << c.name;
    EXPECT_EQ(c.paperCode, r.job.pages.back().start.u8(6)) << c.name;
    EXPECT_EQ(c.duplex, r.job.headerValue("@PJL SET DUPLEX=")) << c.name;
  }
}

}  // namespace

namespace {

TEST(FilterSpool, SpoolFileCannotBeCreated) {
  struct Case {
    const char *name;
    const char *options;
    const char *stdoutText;
    const char *message;
  } cases[] = {
      {"Simplex", "", "", "ERROR: Collating enabled mkstemp [/tmp/] -> No such file or directory"},
      {"Duplex", "Duplex=DuplexNoTumble", "@PJL COMMENT /tmp/tmp-XXXXXX\r\n",
       "ERROR: Duplex enabled mkstemp -> No such file or directory"},
  };
  for (const Case &c : cases) {
    FilterRun run;
    run.options = c.options;
    run.env["TMPDIR"] = "/nonexistent-spool-dir";
    run.pages = {Page("a6,grey,pattern=black,h=2")};
    auto r = RunFilter(run);
    EXPECT_EQ(1, r.proc.status) << c.name;
    EXPECT_EQ(c.stdoutText, r.proc.out) << c.name;
    EXPECT_NE(std::string::npos, r.proc.err.find(c.message)) << c.name << r.proc.err;
  }
}

}  // namespace
