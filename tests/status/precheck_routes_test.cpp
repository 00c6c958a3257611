// SPDX-License-Identifier: Apache-2.0
// StatusPreCheck's routes by DEVICE_URI and SOFTWARE, with requests counted where they
// arrive: the UDP peer on 127.0.0.1:161, a side-channel backend speaking libcups's own
// protocol on fd 4, and a fake USB source. Each case runs the pre-check in a child process
// of its own, so its environment and fd 4 stay private.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ostream>
#include <string>

#include "paths.h"
#include "precheck.h"
#include "private_net.h"
#include "route_peers.h"
#include "status_fixtures.h"
#include "usb_device_id.h"

namespace {

// Checks which routes the pre-check takes for a given URI, CUPS version, colour and duplex setting
// by counting requests at each far end. The test process starts the UDP peer and the side-channel
// backend, then forks a child that sets its environment, installs a counting USB source and calls
// StatusPreCheck. The child sends its record and USB count back through a pipe, while the two far
// ends report their own counts once they are finished. Each count must match the table exactly, so
// an extra request fails a case just as a lost one does.
enum class Peer { kAnswers, kSilent };
using st::Backend;

// The fields up to backend set up the case, and the last four are the expected outcome.
struct RouteCase {
  const char *name;
  const char *uri;       // nullptr: DEVICE_URI unset
  const char *software;  // nullptr: SOFTWARE unset
  bool colour;
  bool duplex;
  Peer peer;
  Backend backend;
  int snmpRequests;
  int sideChannelRequests;
  int usbEnumerations;
  bool recordFilled;
};

// Fake USB source counting enumerations; its one printer reports the sample status.
struct CountingUsbSource : UsbPrinterSource {
  int enumerations = 0;
  // Counts before calling back, so an enumeration is recorded whatever the callback does. The
  // printer is a local object and is valid only during the callback.
  int ForEachPrinterInterface(const std::function<void(UsbPrinterInterface &)> &cb) override {
    ++enumerations;
    struct Printer : UsbPrinterInterface {
      std::optional<std::string> ReadDeviceId(int) override {
        // Other keys stand in front of the sample, so the status field has to be found inside a
        // longer device ID.
        return "MDL:X;SN:1;" + st::SampleDeviceId();
      }
      bool ReadDeviceDescriptor(unsigned char (&)[kDeviceDescriptorSize], int) override {
        return true;
      }
      std::optional<std::string> ReadString(int, int, int) override { return std::nullopt; }
    } printer;
    cb(printer);
    return 0;
  }
};

// Plain fixed-size data without pointers, so its bytes can cross the pipe between two processes
// forked from the same program.
struct ChildReport {
  unsigned char record[kStatusRecordSize];
  int usbEnumerations;
};

// A pipe may deliver fewer bytes than asked for, hence the loop. End of file or an error before n
// bytes gives false, which is how a child that died without reporting shows up.
bool ReadAll(int fd, void *data, std::size_t n) {
  auto *p = static_cast<char *>(data);
  while (n > 0) {
    ssize_t r = read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const RouteCase &c, std::ostream *os) {
  *os << c.name;
}

class StatusPreCheckRoutes : public testing::TestWithParam<RouteCase> {};

TEST_P(StatusPreCheckRoutes, AsksOnlyTheRouteTheUriCallsFor) {
  ST_REQUIRE_PRIVATE_NET();
  const RouteCase &c = GetParam();
  std::string reply = st::GetResponseWithText(st::SampleDeviceId());
  st::ForkedPeer peer(c.peer == Peer::kAnswers ? std::optional<std::string>(reply) : std::nullopt);
  ASSERT_TRUE(peer.ok());
  st::ForkedBackend backend(c.backend);
  ASSERT_TRUE(backend.ok());

  int childReport[2];
  ASSERT_EQ(pipe(childReport), 0);
  // The child gets its own copies of the environment, descriptors and globals, so what a case
  // changes there never reaches the next one.
  pid_t child = fork();
  if (child == 0) {
    close(childReport[0]);
    st::MoveToSideChannelFd(backend.filterEnd());
    c.uri ? setenv("DEVICE_URI", c.uri, 1) : unsetenv("DEVICE_URI");
    c.software ? setenv("SOFTWARE", c.software, 1) : unsetenv("SOFTWARE");
    CountingUsbSource usb;
    // The source lives on the child's stack, which is enough because the child leaves through
    // _exit without returning from this block.
    g_UsbPrinterSource = &usb;
    ClearStatusBuffers();
    StatusPreCheck(c.colour, c.duplex);
    ChildReport out{};
    // The pre-check leaves its result in a global. After the fork only the child's copy changes,
    // so it has to be sent back explicitly.
    std::memcpy(out.record, g_StatusRecord, sizeof out.record);
    out.usbEnumerations = usb.enumerations;
    (void)!write(childReport[1], &out, sizeof out);
    // Leaves without running exit handlers or flushing stdio buffers inherited from the test
    // process, and without carrying on into the parent's checks.
    _exit(0);
  }
  backend.CloseFilterEnd();
  // While the parent held this write end, ReadAll could never see end of file and would hang if
  // the child died early.
  close(childReport[1]);

  ChildReport got{};
  EXPECT_TRUE(ReadAll(childReport[0], &got, sizeof got));
  close(childReport[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Comes after waitpid, when the child's copy of the channel is closed. The backend then sees the
  // close and reports, instead of waiting for more requests.
  auto [sideChannelRequests, otherCommands] = backend.Finish();
  EXPECT_EQ(otherCommands, 0);

  auto [requests, otherRequests] = peer.Finish();
  EXPECT_EQ(requests, c.snmpRequests) << "51-byte SNMP requests";
  EXPECT_EQ(otherRequests, 0);
  EXPECT_EQ(sideChannelRequests, c.sideChannelRequests);
  EXPECT_EQ(got.usbEnumerations, c.usbEnumerations);
  std::string record(reinterpret_cast<char *>(got.record), kStatusRecordSize);
  EXPECT_EQ(record, c.recordFilled ? st::SampleRecord() : std::string(kStatusRecordSize, '\0'));
}

constexpr const char *kNew = "CUPS/2.4.2";
constexpr const char *kOld = "CUPS/1.2.12";
constexpr const char *kSocket = "socket://127.0.0.1";
constexpr const char *kUsb = "usb://Kavren/TX460?serial=1";
constexpr const char *kDnssd = "dnssd://Kavren%20TX460._pdl-datastream._tcp.local./";
// At 300 characters this is longer than the 255 that GetIPFromURI accepts. It is a namespace-scope
// string because RouteCase stores only a pointer, which must stay valid while the tests run.
const std::string kLongHost = "socket://" + std::string(300, 'h');

using P = Peer;
using B = Backend;

INSTANTIATE_TEST_SUITE_P(
    Status, StatusPreCheckRoutes,
    testing::Values(
        // name, uri, software, colour, duplex, peer, backend, snmp, side, usb, filled
        RouteCase{"GreyPageAsksNothing", kSocket, kNew, false, false, P::kAnswers, B::kAnswers, 0,
                  0, 0, false},
        RouteCase{"NoDeviceUri", nullptr, kNew, true, false, P::kAnswers, B::kAnswers, 0, 0, 0,
                  false},
        RouteCase{"SocketAnswered", kSocket, kNew, true, false, P::kAnswers, B::kAnswers, 1, 0, 0,
                  true},
        RouteCase{"SocketSilentNewCupsFallsBack", kSocket, kNew, true, true, P::kSilent,
                  B::kAnswers, 1, 1, 0, true},
        RouteCase{"SocketSilentOldCupsStops", kSocket, kOld, true, false, P::kSilent, B::kAnswers,
                  1, 0, 0, false},
        RouteCase{"UsbNewCupsSideChannelOnly", kUsb, "CUPS/2.2.1", true, false, P::kAnswers,
                  B::kAnswers, 0, 1, 0, true},
        RouteCase{"UsbOldCupsSimplexReadsUsb", kUsb, kOld, true, false, P::kAnswers, B::kAnswers, 0,
                  0, 1, true},
        RouteCase{"UsbNoSoftwareSimplexReadsUsb", kUsb, nullptr, true, false, P::kAnswers,
                  B::kAnswers, 0, 0, 1, true},
        RouteCase{"UsbOldCupsDuplexNothing", kUsb, kOld, true, true, P::kAnswers, B::kAnswers, 0, 0,
                  0, false},
        RouteCase{"HalNewCupsDuplexSideChannel", "hal:///org/usb", kNew, true, true, P::kAnswers,
                  B::kAnswers, 0, 1, 0, true},
        RouteCase{"DnssdNewCupsSideChannelOnly", kDnssd, kNew, true, false, P::kAnswers,
                  B::kAnswers, 0, 1, 0, true},
        RouteCase{"DnssdOldCupsNothing", kDnssd, kOld, true, false, P::kAnswers, B::kAnswers, 0, 0,
                  0, false},
        RouteCase{"UsbAfterDnssdTakesUsbBranch", "dnssd://x/?via=usb://y", kOld, true, false,
                  P::kAnswers, B::kAnswers, 0, 0, 1, true},
        RouteCase{"EmptySideChannelReplyDecodesNothing", kUsb, kNew, true, false, P::kAnswers,
                  B::kEmpty, 0, 1, 0, false},
        RouteCase{"SideChannelNotImplemented", kDnssd, kNew, true, false, P::kAnswers,
                  B::kNotImplemented, 0, 1, 0, false},
        RouteCase{"NoHostStops", "file:///dev/null", kNew, true, false, P::kAnswers, B::kAnswers, 0,
                  0, 0, false},
        RouteCase{"HostTooLongSkipsNetwork", kLongHost.c_str(), kOld, true, false, P::kAnswers,
                  B::kAnswers, 0, 0, 0, false}),
    [](const testing::TestParamInfo<RouteCase> &i) { return std::string(i.param.name); });

}  // namespace
