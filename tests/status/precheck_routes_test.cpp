// StatusPreCheck's routes by DEVICE_URI and SOFTWARE, with requests counted where they
// arrive: the UDP peer on 127.0.0.1:161, a side-channel backend speaking libcups's own
// protocol on fd 4, and a fake USB source. Each case runs the pre-check in a child process
// of its own, so its environment and fd 4 stay private.
#include <arpa/inet.h>
#include <cups/sidechannel.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "paths.h"
#include "precheck.h"
#include "private_net.h"
#include "status_fixtures.h"
#include "usb_device_id.h"

namespace {

enum class Peer { kAnswers, kSilent };
enum class Backend { kAnswers, kEmpty, kNotImplemented };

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
  int ForEachPrinterInterface(const std::function<void(UsbPrinterInterface &)> &cb) override {
    ++enumerations;
    struct Printer : UsbPrinterInterface {
      std::optional<std::string> ReadDeviceId(int) override {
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

// Puts fd on CUPS_SC_FD; socketpair often hands out 4 itself.
void MoveToSideChannelFd(int fd) {
  if (fd != CUPS_SC_FD) {
    dup2(fd, CUPS_SC_FD);
    close(fd);
  }
}

// Backend process: answers every side-channel request until the filter end closes, then
// writes the number of device-ID requests to report.
pid_t StartBackend(int channel, int report, Backend mode) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  MoveToSideChannelFd(channel);
  std::string id = st::SampleDeviceId();
  int count = 0;
  cups_sc_command_t cmd;
  cups_sc_status_t status;
  char buf[65540];
  int len = sizeof buf;
  while (cupsSideChannelRead(&cmd, &status, buf, &len, 5.0) == 0) {
    if (cmd == CUPS_SC_CMD_GET_DEVICE_ID) {
      ++count;
      if (mode == Backend::kAnswers) {
        cupsSideChannelWrite(cmd, CUPS_SC_STATUS_OK, id.data(), static_cast<int>(id.size()), 1.0);
      } else if (mode == Backend::kEmpty) {
        cupsSideChannelWrite(cmd, CUPS_SC_STATUS_OK, nullptr, 0, 1.0);
      } else {
        cupsSideChannelWrite(cmd, CUPS_SC_STATUS_NOT_IMPLEMENTED, nullptr, 0, 1.0);
      }
    } else {
      cupsSideChannelWrite(cmd, CUPS_SC_STATUS_NOT_IMPLEMENTED, nullptr, 0, 1.0);
    }
    len = sizeof buf;
  }
  (void)!write(report, &count, sizeof count);
  _exit(0);
}

struct ChildReport {
  unsigned char record[kStatusRecordSize];
  int usbEnumerations;
};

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

// UDP peer on 127.0.0.1:161 in a process of its own, so that this test process stays
// single-threaded when it forks (thread sanitizer refuses threads after such a fork).
// Counts the requests of 51 bytes and of other sizes until Finish().
class ForkedPeer {
 public:
  explicit ForkedPeer(std::optional<std::string> reply) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(161);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) return;
    int control[2], report[2];
    if (pipe(control) != 0 || pipe(report) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(control[1]);
      close(report[0]);
      int counts[2] = {0, 0};  // 51-byte requests, others
      pollfd p[2] = {{fd, POLLIN, 0}, {control[0], POLLIN, 0}};
      while (poll(p, 2, -1) > 0 && !(p[1].revents & (POLLIN | POLLHUP))) {
        char buf[4096];
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&peer), &len);
        if (n < 0) continue;
        ++counts[n == 51 ? 0 : 1];
        if (reply) {
          sendto(fd, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr *>(&peer), len);
        }
      }
      (void)!write(report[1], counts, sizeof counts);
      _exit(0);
    }
    close(fd);
    close(control[0]);
    close(report[1]);
    control_ = control[1];
    report_ = report[0];
  }
  bool ok() const { return pid_ > 0; }
  // Stops the peer; returns {51-byte requests, other requests}.
  std::pair<int, int> Finish() {
    int counts[2] = {-1, -1};
    close(control_);
    if (read(report_, counts, sizeof counts) != sizeof counts) counts[0] = -1;
    close(report_);
    int status = 0;
    waitpid(pid_, &status, 0);
    return {counts[0], counts[1]};
  }

 private:
  pid_t pid_ = -1;
  int control_ = -1;
  int report_ = -1;
};

class StatusPreCheckRoutes : public testing::TestWithParam<RouteCase> {};

TEST_P(StatusPreCheckRoutes, AsksOnlyTheRouteTheUriCallsFor) {
  ST_REQUIRE_PRIVATE_NET();
  const RouteCase &c = GetParam();
  std::string reply = st::GetResponseWithText(st::SampleDeviceId());
  ForkedPeer peer(c.peer == Peer::kAnswers ? std::optional<std::string>(reply) : std::nullopt);
  ASSERT_TRUE(peer.ok());

  int sv[2];
  int backendReport[2];
  int childReport[2];
  ASSERT_EQ(socketpair(AF_LOCAL, SOCK_STREAM, 0, sv), 0);
  ASSERT_EQ(pipe(backendReport), 0);
  ASSERT_EQ(pipe(childReport), 0);
  pid_t backend = StartBackend(sv[0], backendReport[1], c.backend);
  close(sv[0]);
  close(backendReport[1]);

  pid_t child = fork();
  if (child == 0) {
    close(backendReport[0]);
    close(childReport[0]);
    MoveToSideChannelFd(sv[1]);
    c.uri ? setenv("DEVICE_URI", c.uri, 1) : unsetenv("DEVICE_URI");
    c.software ? setenv("SOFTWARE", c.software, 1) : unsetenv("SOFTWARE");
    CountingUsbSource usb;
    g_UsbPrinterSource = &usb;
    ClearStatusBuffers();
    StatusPreCheck(c.colour, c.duplex);
    ChildReport out{};
    std::memcpy(out.record, g_StatusRecord, sizeof out.record);
    out.usbEnumerations = usb.enumerations;
    (void)!write(childReport[1], &out, sizeof out);
    _exit(0);
  }
  close(sv[1]);
  close(childReport[1]);

  ChildReport got{};
  int sideChannelRequests = -1;
  EXPECT_TRUE(ReadAll(childReport[0], &got, sizeof got));
  EXPECT_TRUE(ReadAll(backendReport[0], &sideChannelRequests, sizeof sideChannelRequests));
  close(childReport[0]);
  close(backendReport[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  waitpid(backend, &status, 0);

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
