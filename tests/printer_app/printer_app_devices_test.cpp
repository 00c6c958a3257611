// SPDX-License-Identifier: Apache-2.0
// The device schemes beside socket: the LPD job texts, and jobs through ipp
// and ipps to a real IPP printer (a private cupsd), lpd to CUPS's LPD server in front of it,
// and an lpd printer that is not there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "app_harness.h"
#include "network_devices.h"
#include "process.h"
#include "qx_stream.h"

namespace {

TEST(LpdJob, QueueAndControlFile) {
  EXPECT_EQ("lp", kpa::LpdQueue(""));
  EXPECT_EQ("lp", kpa::LpdQueue("/"));
  EXPECT_EQ("PASSTHRU", kpa::LpdQueue("/PASSTHRU?reserve=none"));
  EXPECT_EQ("Hhost\nPuser\nJmy job x\nldfA001host\nUdfA001host\nNmy job x\n",
            kpa::LpdControlFile("host", "user", "my job\nx", "dfA001host"));
}

// A private cupsd on a free port as the IPP printer: a raw queue that passes every job on
// to the test's socket printer. It answers ipps too (a certificate of its own).
class IppPrinter {
 public:
  IppPrinter() : port_(kt::FreePort()) {
    kt::ProcessOptions o;
    o.inheritEnv = true;
    o.argv = {"/bin/sh",
              "-ec",
              "mkdir -p \"$1/etc/ssl\" && sh \"$2/tests/support/cups-sandbox.sh\" up \"$1\" \"$3\" "
              "&& CUPS_SERVER=\"$1/cups.sock\" lpadmin -p raw -E -v \"$4\" -m raw",
              "sh",
              dir_.path(),
              kt::SourceDir(),
              std::to_string(port_),
              printer_.uri()};
    kt::ProcessResult r = kt::RunProcess(o);
    ok_ = r.status == 0;
    log_ = r.err;
  }
  ~IppPrinter() {
    if (lpd_ > 0) {
      kill(lpd_, SIGTERM);
      waitpid(lpd_, nullptr, 0);
    }
    kt::ProcessOptions o;
    o.argv = {"/bin/sh", kt::SourceDir() + "/tests/support/cups-sandbox.sh", "down", dir_.path()};
    kt::RunProcess(o);
  }
  bool ok() const { return ok_; }
  const std::string &log() const { return log_; }
  std::string uri(const std::string &scheme) {
    if (scheme == "lpd") return "lpd://127.0.0.1:" + std::to_string(StartLpd()) + "/raw";
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/printers/raw";
  }
  kt::SocketPrinter &printer() { return printer_; }

 private:
  // CUPS's LPD server in front of the same queue: cups-lpd for each connection, as inetd
  // runs it. Returns its port once it listens.
  int StartLpd() {
    const int port = kt::FreePort();
    const std::string ready = dir_.file("lpd.ready");
    lpd_ = fork();
    if (lpd_ == 0) {
      setenv("CUPS_SERVER", dir_.file("cups.sock").c_str(), 1);
      execl(
          "/usr/bin/python3", "python3", "-c",
          "import socket, subprocess, sys\n"
          "s = socket.socket()\n"
          "s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)\n"
          "s.bind(('127.0.0.1', int(sys.argv[1])))\n"
          "s.listen(8)\n"
          "open(sys.argv[2], 'w').close()\n"
          "while True:\n"
          "    c, _ = s.accept()\n"
          "    subprocess.Popen(['/usr/lib/cups/daemon/cups-lpd', '-o',\n"
          "                      'document-format=application/octet-stream'], stdin=c, stdout=c)\n"
          "    c.close()\n",
          std::to_string(port).c_str(), ready.c_str(), static_cast<char *>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 600 && access(ready.c_str(), F_OK) != 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return port;
  }
  pid_t lpd_ = -1;

  kt::TempDir dir_{"kvippd"}, out_{"kvippo"};
  kt::SocketPrinter printer_{out_.path()};
  int port_ = 0;
  bool ok_ = false;
  std::string log_;
};

class PrinterAppIppDevice : public ::testing::TestWithParam<const char *> {};

TEST_P(PrinterAppIppDevice, JobReachesTheIppPrinterAsTheFilterMadeIt) {
  KT_REQUIRE_ROOT();
  kt::TempDir cap("kvcap");
  IppPrinter ipp;
  ASSERT_TRUE(ipp.ok()) << ipp.log();
  const std::string filter = kt::WriteCapturingFilter(cap.path(), kt::AppFilterPath());
  kt::PrinterApp app{{{"KAVREN_FILTER", filter}}};
  ASSERT_TRUE(app.ok()) << app.log();
  ASSERT_TRUE(app.AddPrinter("kv", "kavren_tx460w", ipp.uri(GetParam()))) << app.log();
  const std::string pdf = kt::MakePdf(cap.file("doc.pdf"), 2, 297, 420);
  const int id = app.Submit("kv", pdf, "media=iso_a6_105x148mm");
  ASSERT_GT(id, 0) << app.log();
  kt::JobStatus s = app.WaitJob("kv", id);
  ASSERT_EQ(9, s.state) << s.reasons << " " << s.message << "\n" << app.log();
  std::vector<std::string> docs = ipp.printer().WaitForStreams(1);
  ASSERT_EQ(1u, docs.size());
  std::string err;
  const std::string direct = kt::RunFilterDirectly(kt::ReadCapturedJob(cap.path(), id), &err);
  ASSERT_FALSE(direct.empty()) << err;
  EXPECT_EQ("", kt::CompareDecodedStreams(docs[0], direct));
  EXPECT_EQ(2u, qx::ParseJob(docs[0]).pages.size());
}

INSTANTIATE_TEST_SUITE_P(Schemes, PrinterAppIppDevice, ::testing::Values("ipp", "ipps", "lpd"),
                         [](const auto &info) { return std::string(info.param); });

// A job the printer refuses is aborted with the reason, not completed.
TEST(PrinterAppNetworkDevice, RefusedLpdJobIsAborted) {
  KT_REQUIRE_ROOT();
  kt::TempDir dir("kvlpdq");
  IppPrinter lpd;
  ASSERT_TRUE(lpd.ok()) << lpd.log();
  std::string uri = lpd.uri("lpd");
  uri.replace(uri.rfind("/raw"), 4, "/no-such-queue");
  kt::PrinterApp app;
  ASSERT_TRUE(app.ok()) << app.log();
  ASSERT_TRUE(app.AddPrinter("kv", "kavren_tx460w", uri)) << app.log();
  const int id = app.Submit("kv", kt::MakePdf(dir.file("doc.pdf"), 1, 297, 420), "");
  ASSERT_GT(id, 0) << app.log();
  kt::JobStatus s = app.WaitJob("kv", id);
  EXPECT_EQ(8, s.state) << s.message << "\n" << app.log();
  EXPECT_NE(std::string::npos, s.message.find("Unable to send the job to the printer: the LPD "
                                              "server refused the"))
      << s.message;
}

// A printer that is not there: the job waits, with the reason in the log, before anything is
// rendered.
TEST(PrinterAppNetworkDevice, UnreachablePrinterIsNamedInTheLog) {
  kt::TempDir dir("kvlpd");
  kt::PrinterApp app;
  ASSERT_TRUE(app.ok()) << app.log();
  const std::string uri = "lpd://127.0.0.1:" + std::to_string(kt::FreePort()) + "/lp";
  ASSERT_TRUE(app.AddPrinter("kv", "kavren_tx460w", uri)) << app.log();
  // PAPPL's own schemes stay beside ours.
  EXPECT_TRUE(app.AddPrinter("ks", "kavren_tx460w", "socket://127.0.0.1:9")) << app.log();
  const int id = app.Submit("kv", kt::MakePdf(dir.file("doc.pdf"), 1, 297, 420), "");
  ASSERT_GT(id, 0) << app.log();
  // PAPPL keeps the job and retries the device: the reason is in the log meanwhile.
  bool logged = false;
  for (int i = 0; i < 1200 && !logged; ++i) {
    logged = app.log().find("unable to connect to 127.0.0.1") != std::string::npos;
    if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(logged) << app.log();
  EXPECT_NE(9, app.Job("kv", id).state);
}

}  // namespace
