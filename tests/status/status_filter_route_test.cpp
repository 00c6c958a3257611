// SPDX-License-Identifier: Apache-2.0
// The status pre-check as the real rastertoqx runs it, page by page: the filter is started
// the way CUPS starts it, with the side channel on fd 4 and DEVICE_URI / SOFTWARE chosen
// per case, inside this binary's private network namespace. The UDP peer on
// 127.0.0.1:161 and the side-channel backend count every request that reaches them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "paths.h"
#include "private_net.h"
#include "process.h"
#include "qx_stream.h"
#include "raster_writer.h"
#include "route_peers.h"
#include "status_fixtures.h"

namespace {

using st::Backend;

constexpr const char *kNewCups = "CUPS/2.4.2";
constexpr const char *kOldCups = "CUPS/1.2.12";
constexpr const char *kSocketUri = "socket://127.0.0.1";
constexpr const char *kUsbUri = "usb://Kavren/TX460W?serial=1";
constexpr const char *kDnssdUri = "dnssd://Kavren%20TX460W._pdl-datastream._tcp.local./";
constexpr const char *kColourPage = "a6,rgb,pattern=bars,h=4";
constexpr const char *kColourPage2 = "a6,rgb,pattern=checker,h=4";
constexpr const char *kGreyPage = "a6,grey,pattern=text,h=4";

struct JobSetup {
  const char *uri;
  const char *software;
  const char *options;  // argv[5]
  std::vector<const char *> pages;
  bool printerAnswers;  // the UDP peer answers with the sample status
  Backend backend;
};

struct JobOutcome {
  kt::ProcessResult proc;
  qx::Job job;
  int snmpRequests = -1;         // 51-byte datagrams at 127.0.0.1:161
  int otherDatagrams = -1;       // datagrams of any other size
  int sideChannelRequests = -1;  // GET_DEVICE_ID requests on fd 4
  int otherCommands = -1;        // any other side-channel command
};

// Runs one job through the filter between a fresh peer and backend.
JobOutcome RunJob(const JobSetup &setup) {
  JobOutcome r;
  std::vector<qx::PageSpec> pages;
  for (const char *text : setup.pages) {
    qx::PageSpec page;
    std::string err;
    EXPECT_TRUE(qx::ParsePageSpec(text, &page, &err)) << err;
    pages.push_back(page);
  }
  kt::TempDir job("stjob");
  kt::TempDir spool("stspool");
  std::string raster = job.file("job.ras");
  std::string err;
  EXPECT_TRUE(qx::WriteRasterFile(raster, pages, &err)) << err;

  st::ForkedPeer peer(setup.printerAnswers ? std::optional<std::string>(
                                                 st::GetResponseWithText(st::SampleDeviceId()))
                                           : std::nullopt);
  st::ForkedBackend backend(setup.backend);
  EXPECT_TRUE(peer.ok() && backend.ok());
  if (!peer.ok() || !backend.ok()) return r;

  kt::ProcessOptions opt;
  opt.argv = {kt::RastertoqxPath(), "1", "user", "title", "1", setup.options, raster};
  opt.argv0 = "rastertoqx";
  opt.env = {{"PPD", kt::PpdDir() + "/kavren-tx460w.ppd"},
             {"KAVREN_LIBDIR", kt::TestColorLibDir()},
             {"TMPDIR", spool.path()},
             {"PATH", "/usr/bin:/bin"},
             {"DEVICE_URI", setup.uri}};
  if (setup.software) opt.env["SOFTWARE"] = setup.software;
  for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char *v = std::getenv(keep)) opt.env[keep] = v;
  int channel = backend.filterEnd();
  opt.inChild = [channel] { st::MoveToSideChannelFd(channel); };
  opt.onStart = [&backend](int) { backend.CloseFilterEnd(); };
  r.proc = kt::RunProcess(opt);
  r.job = qx::ParseJob(r.proc.out);
  std::tie(r.snmpRequests, r.otherDatagrams) = peer.Finish();
  std::tie(r.sideChannelRequests, r.otherCommands) = backend.Finish();
  return r;
}

// A finished job: exit 0, no ERROR: line, a well-formed stream of printedPages pages.
void ExpectFinishedJob(const JobOutcome &r, std::size_t printedPages) {
  EXPECT_EQ(r.proc.status, 0) << r.proc.err;
  EXPECT_EQ(r.proc.err.find("ERROR:"), std::string::npos) << r.proc.err;
  EXPECT_TRUE(r.job.ok) << r.job.error << " at " << r.job.errorOffset;
  EXPECT_EQ(r.job.pages.size(), printedPages);
}

struct RouteCase {
  const char *name;
  JobSetup setup;
  std::size_t printedPages;  // a duplex job of odd length gains a blank filler page
  int snmpRequests;
  int sideChannelRequests;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RouteCase &c, std::ostream *os) {
  *os << c.name;
}

class StatusFilterRoutes : public testing::TestWithParam<RouteCase> {};

TEST_P(StatusFilterRoutes, SendsTheRequestsOfItsRoutePerColourPage) {
  ST_REQUIRE_PRIVATE_NET();
  const RouteCase &c = GetParam();
  JobOutcome r = RunJob(c.setup);
  ExpectFinishedJob(r, c.printedPages);
  EXPECT_EQ(r.snmpRequests, c.snmpRequests) << "51-byte SNMP requests";
  EXPECT_EQ(r.otherDatagrams, 0);
  EXPECT_EQ(r.sideChannelRequests, c.sideChannelRequests) << "side-channel device-ID requests";
  EXPECT_EQ(r.otherCommands, 0);
}

constexpr const char *kDuplex = "Duplex=DuplexNoTumble";

// The UDP peer never answers here, so a socket:// page under a new CUPS always goes on to
// the side channel.
INSTANTIATE_TEST_SUITE_P(
    Status, StatusFilterRoutes,
    testing::Values(
        RouteCase{
            "GreyJobAsksNothing",
            {kSocketUri, kNewCups, "", {kGreyPage, kGreyPage}, false, Backend::kNotImplemented},
            2,
            0,
            0},
        RouteCase{
            "GreyPageSkippedInMixedJob",
            {kSocketUri, kNewCups, "", {kGreyPage, kColourPage}, false, Backend::kNotImplemented},
            2,
            1,
            1},
        RouteCase{"UsbNewCupsSideChannelOnly",
                  {kUsbUri, kNewCups, "", {kColourPage}, false, Backend::kNotImplemented},
                  1,
                  0,
                  1},
        RouteCase{"DnssdOldCupsAsksNothing",
                  {kDnssdUri, kOldCups, "", {kColourPage}, false, Backend::kNotImplemented},
                  1,
                  0,
                  0},
        RouteCase{
            "DuplexUsbOldCupsAsksNothing",
            {kUsbUri, kOldCups, kDuplex, {kColourPage, kColourPage2}, false, Backend::kAnswers},
            2,
            0,
            0},
        // The filler page of an odd duplex job is made without a pre-check.
        RouteCase{"DuplexSocketFallsBackButNotForFiller",
                  {kSocketUri, kNewCups, kDuplex, {kColourPage}, false, Backend::kNotImplemented},
                  2,
                  1,
                  1}),
    [](const testing::TestParamInfo<RouteCase> &i) { return std::string(i.param.name); });

// The bytes from the job-start block on (the PJL header carries the date and time).
std::string FromJobStart(const JobOutcome &r) {
  return r.proc.out.substr(std::min(r.job.jobStart.offset, r.proc.out.size()));
}

// A colour job over socket:// under a new CUPS: one SNMP request per colour page and no
// fallback when the printer answers; when nothing answers, one SNMP request and one
// side-channel request per colour page. Either way the printer gets the same job.
TEST(StatusFilterOutput, SameJobWhetherThePrinterAnswersOrNot) {
  ST_REQUIRE_PRIVATE_NET();
  JobSetup setup{kSocketUri, kNewCups, "", {kColourPage, kColourPage2}, true, Backend::kAnswers};
  JobOutcome answered = RunJob(setup);
  setup.printerAnswers = false;
  setup.backend = Backend::kNotImplemented;
  JobOutcome unanswered = RunJob(setup);

  ExpectFinishedJob(answered, 2);
  ExpectFinishedJob(unanswered, 2);
  EXPECT_EQ(answered.snmpRequests, 2);
  EXPECT_EQ(answered.sideChannelRequests, 0);
  EXPECT_EQ(unanswered.snmpRequests, 2);
  EXPECT_EQ(unanswered.sideChannelRequests, 2);
  ASSERT_EQ(answered.job.jobStart.code, "sj");
  ASSERT_EQ(unanswered.job.jobStart.code, "sj");
  const std::string a = FromJobStart(answered), b = FromJobStart(unanswered);
  auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  EXPECT_TRUE(a == b) << "streams of " << a.size() << " and " << b.size()
                      << " bytes from the job-start block on first differ at byte "
                      << (diff.first - a.begin());
  EXPECT_EQ(answered.job.headerLines.size(), unanswered.job.headerLines.size());
}

}  // namespace
