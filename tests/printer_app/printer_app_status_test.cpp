// SPDX-License-Identifier: Apache-2.0
// The printer's supplies and state from a real snmpd (Printer MIB and Host Resources MIB of
// the test) through the application: ipptool, the web page in headless Chromium, and a CUPS
// driverless queue. The binary enters a private network namespace in its main, so the app,
// the socket printer, snmpd and cupsd all run in it and snmpd can take UDP port 161.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "app_harness.h"
#include "mib_fixture.h"
#include "mib_snmpd.h"
#include "private_net.h"
#include "process.h"

namespace {

using namespace std::chrono_literals;

// Four toners (K 80, C 25, M 5, Y 100), a waste box 70 % free, drum -3, fuser -2, belt -1.
std::string Mib(const std::string &errorState) {
  return mt::DataFile(mt::StandardPrinter(errorState));
}

// noPaper, lowToner and doorOpen (hrPrinterDetectedErrorState bits 1, 2 and 4).
const std::string kErrors("\x68\x00", 2);

const char *kLevels = "marker-levels (1setOf integer) = 80,25,5,100,70,-1,-1,-1";

std::string Ipptool(const kt::PrinterApp &app) {
  kt::ProcessOptions opt;
  opt.argv = {"/usr/bin/ipptool", "-t", app.printerUri("kv"),
              kt::SourceDir() + "/tests/printer_app/printer-status.test"};
  opt.inheritEnv = true;
  kt::ProcessResult r = kt::RunProcess(opt);
  return r.out + r.err;
}

// ipptool's output once it contains want (the reader refreshes in the background).
std::string WaitForIpptool(const kt::PrinterApp &app, const std::string &want) {
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  do {
    out = Ipptool(app);
    if (out.find(want) != std::string::npos) break;
    std::this_thread::sleep_for(200ms);
  } while (std::chrono::steady_clock::now() < deadline);
  return out;
}

std::string Line(const std::string &out, const std::string &name) {
  size_t at = out.find(name + " (");
  if (at == std::string::npos) return "";
  return out.substr(at, out.find('\n', at) - at);
}

class PrinterAppStatus : public testing::Test {
 protected:
  void SetUp() override {
    if (!st::InPrivateNet()) GTEST_SKIP() << "needs root for a private network namespace";
  }
  // The application with printer kv on the test's socket printer; with an agent, once the
  // agent's levels have been read.
  void StartApp(bool waitForLevels = true) {
    printer_ = std::make_unique<kt::SocketPrinter>(dir_.path());
    app_ = std::make_unique<kt::PrinterApp>();
    ASSERT_TRUE(app_->ok()) << app_->log();
    ASSERT_TRUE(app_->AddPrinter("kv", "kavren_tx460w", printer_->uri()));
    if (waitForLevels) WaitForIpptool(*app_, kLevels);
  }
  kt::TempDir dir_{"kvstatus"};
  std::unique_ptr<kt::SocketPrinter> printer_;
  std::unique_ptr<kt::PrinterApp> app_;
};

TEST_F(PrinterAppStatus, IpptoolShowsTheMibAndItsChanges) {
  auto agent = std::make_unique<mt::MibSnmpd>(Mib(kErrors));
  mt::MibSnmpd &snmpd = *agent;
  ASSERT_TRUE(snmpd.ok()) << snmpd.error();
  ASSERT_NO_FATAL_FAILURE(StartApp(false));
  kt::PrinterApp &app = *app_;

  std::string out = WaitForIpptool(app, kLevels);
  EXPECT_EQ(kLevels, Line(out, "marker-levels")) << out;
  EXPECT_EQ(
      "marker-names (1setOf nameWithoutLanguage) = Black Toner Cartridge,Cyan Toner "
      "Cartridge,Magenta Toner Cartridge,Yellow Toner Cartridge,Waste Toner Box,Imaging "
      "Drum,Fuser,Transfer Belt",
      Line(out, "marker-names"))
      << out;
  EXPECT_EQ(
      "marker-colors (1setOf nameWithoutLanguage) = #000000,#00FFFF,#FF00FF,#FFFF00,#777777,"
      "#777777,#777777,#777777",
      Line(out, "marker-colors"))
      << out;
  EXPECT_EQ(
      "marker-types (1setOf keyword) = toner,toner,toner,toner,waste-toner,opc,fuser,"
      "transfer-unit",
      Line(out, "marker-types"))
      << out;
  // PAPPL shows door-open as cover-open; it gives no severity suffixes.
  EXPECT_EQ("printer-state-reasons (1setOf keyword) = cover-open,media-empty,toner-low",
            Line(out, "printer-state-reasons"))
      << out;

  // The printer's paper is refilled, its door closed and the black toner used up.
  std::vector<mt::Value> v = mt::StandardPrinter(std::string("\x10\x00", 2));
  for (mt::Value &value : v)
    if (value.oid == mt::SupplyCell(kavren::mib::kSupplyLevel, 1)) value.integer = 0;
  snmpd.SetData(mt::DataFile(v));
  const char *changed = "marker-levels (1setOf integer) = 0,25,5,100,70,-1,-1,-1";
  out = WaitForIpptool(app, changed);
  EXPECT_EQ(changed, Line(out, "marker-levels")) << out;
  // The black toner's bit, and the magenta toner at 5 % is low by its level.
  EXPECT_EQ("printer-state-reasons (1setOf keyword) = toner-empty,toner-low",
            Line(out, "printer-state-reasons"))
      << out;

  // The printer stops answering SNMP: nothing is known any more, no level is kept or made up.
  agent.reset();
  const char *unknown = "marker-levels (1setOf integer) = -1,-1,-1,-1";
  out = WaitForIpptool(app, unknown);
  EXPECT_EQ(unknown, Line(out, "marker-levels")) << out;
  EXPECT_EQ("printer-state-reasons (keyword) = none", Line(out, "printer-state-reasons")) << out;
}

// Starts the agent's handlers (one per subtree, started by their first request, which takes a
// moment longer), so that every answer the application waits for takes the agent's delay only.
void StartHandlers(const std::string &scratch) {
  kt::ProcessOptions opt;
  opt.argv = {"/usr/bin/snmpget",
              "-v2c",
              "-cpublic",
              "-t10",
              "-r0",
              "-On",
              "127.0.0.1",
              ".1.3.6.1.2.1.43.11.1.1.9.1.1",
              ".1.3.6.1.2.1.25.3.5.1.1.1"};
  opt.inheritEnv = true;
  opt.env["MIBS"] = "";
  opt.env["SNMP_PERSISTENT_DIR"] = scratch;  // else snmpget writes under /var/lib/snmp
  kt::RunProcess(opt);
}

// An agent that takes 0.5 s for every answer (well inside the 1 s timeout): a read's 3 s end
// before the whole walk, so the levels come from reads that go on across refreshes.
TEST_F(PrinterAppStatus, ASlowAgentsLevelsArrive) {
  mt::MibSnmpd snmpd(Mib(kErrors), 0.5);
  ASSERT_TRUE(snmpd.ok()) << snmpd.error();
  StartHandlers(dir_.file("snmp"));
  ASSERT_NO_FATAL_FAILURE(StartApp(false));
  const std::string out = WaitForIpptool(*app_, kLevels);
  EXPECT_EQ(kLevels, Line(out, "marker-levels")) << out;
  EXPECT_EQ("printer-state-reasons (1setOf keyword) = cover-open,media-empty,toner-low",
            Line(out, "printer-state-reasons"))
      << out;
}

// What CUPS's driverless queue learns while its job is under way at the application (held there
// by a printer that does not answer yet): a cover opened meanwhile, which the background
// refresh applies while the job waits, and not only what was true when the job started.
TEST_F(PrinterAppStatus, DriverlessQueueSeesAChangeDuringItsJob) {
  mt::MibSnmpd snmpd(Mib(std::string(2, '\0')));
  ASSERT_TRUE(snmpd.ok()) << snmpd.error();
  const int port = kt::FreePort();
  kt::PrinterApp app;
  ASSERT_TRUE(app.ok()) << app.log();
  ASSERT_TRUE(app.AddPrinter("kv", "kavren_tx460w", "socket://127.0.0.1:" + std::to_string(port)));
  WaitForIpptool(app, kLevels);

  const std::string statusFile = dir_.file("cups-status");
  kt::ProcessResult cups;
  std::thread queue([&] {
    kt::ProcessOptions opt;
    opt.argv = {"/bin/sh",
                kt::SourceDir() + "/tests/printer_app/everywhere-queue.sh",
                kt::SourceDir(),
                app.printerUri("kv"),
                kt::MakePdf(dir_.file("doc.pdf"), 1, 297, 420),
                "-o",
                "media=iso_a6_105x148mm"};
    opt.inheritEnv = true;
    opt.env["SHOW_STATUS"] = "1";
    opt.env["STATUS_FILE"] = statusFile;
    cups = kt::RunProcess(opt);
  });
  // The job has reached the application, which cannot open the printer yet.
  const auto deadline = std::chrono::steady_clock::now() + 120s;
  while (app.Job("kv", 1).message.find("retrying") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(200ms);
  snmpd.SetData(Mib(std::string("\x08\x00", 2)));  // the cover is opened
  std::string seen;
  while (seen.find("cover-open") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(200ms);
    std::ifstream in(statusFile);
    seen.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(std::string::npos, seen.find("cover-open")) << seen << app.log();
  kt::SocketPrinter printer(dir_.path(), port);  // the printer answers: the job ends
  queue.join();
  EXPECT_EQ(0, cups.status) << cups.out << cups.err;
  EXPECT_EQ(9, app.WaitJob("kv", 1).state);
}

// printer-state-change-time moves when the state does, not with every client that asks.
TEST_F(PrinterAppStatus, StateChangeTimeFollowsTheState) {
  mt::MibSnmpd snmpd(Mib(kErrors));
  ASSERT_TRUE(snmpd.ok()) << snmpd.error();
  ASSERT_NO_FATAL_FAILURE(StartApp());
  kt::PrinterApp &app = *app_;
  const std::string changed = app.PrinterAttribute("kv", "printer-state-change-time");
  // PAPPL asks for the status again when its last status is over a second old.
  const int up = std::stoi(app.PrinterAttribute("kv", "printer-up-time"));
  while (std::stoi(app.PrinterAttribute("kv", "printer-up-time")) < up + 3)
    std::this_thread::sleep_for(200ms);
  EXPECT_EQ(changed, app.PrinterAttribute("kv", "printer-state-change-time"));

  snmpd.SetData(Mib(std::string(2, '\0')));  // all is well again, but the magenta toner
  const char *low = "printer-state-reasons (keyword) = toner-low";
  EXPECT_EQ(low, Line(WaitForIpptool(app, low), "printer-state-reasons"));
  EXPECT_LT(std::stoi(changed), std::stoi(app.PrinterAttribute("kv", "printer-state-change-time")));
}

// PAPPL's main loop notices a shutdown request when its listeners next wake (at most 30 s):
// a connection without a request wakes it. (A request would race PAPPL's shutdown, which
// frees the printers while client threads may still look them up.)
void WakeMainLoop(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
  close(fd);
}

// The background refresh leaves a deleted printer alone, goes on with its successor, and the
// server ends cleanly with it running.
TEST_F(PrinterAppStatus, RefreshOutlivesADeletedPrinterAndShutsDown) {
  mt::MibSnmpd snmpd(Mib(kErrors));
  ASSERT_TRUE(snmpd.ok()) << snmpd.error();
  ASSERT_NO_FATAL_FAILURE(StartApp());
  kt::PrinterApp &app = *app_;
  kt::ProcessOptions del;
  del.argv = {"/usr/bin/ipptool",
              "-t",
              "-d",
              "printer_id=1",  // the first printer of the server
              "ipp://localhost:" + std::to_string(app.port()) + "/ipp/system",
              kt::SourceDir() + "/tests/printer_app/delete-printer.test"};
  del.inheritEnv = true;
  const kt::ProcessResult deleted = kt::RunProcess(del);
  ASSERT_EQ(0, deleted.status) << deleted.out << deleted.err;
  ASSERT_TRUE(app.AddPrinter("kv", "kavren_tx460w", printer_->uri()));
  WaitForIpptool(app, kLevels);
  // Seen only after a refresh of the new printer, which comes after the deleted one's.
  snmpd.SetData(Mib(std::string(2, '\0')));
  const char *low = "printer-state-reasons (keyword) = toner-low";
  EXPECT_EQ(low, Line(WaitForIpptool(app, low), "printer-state-reasons"));

  app.Run({"shutdown"});
  WakeMainLoop(app.port());
  for (auto until = std::chrono::steady_clock::now() + 60s;
       app.running() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(100ms);
  const std::string log = app.log();
  EXPECT_NE(std::string::npos, log.find("the server exited with status 0")) << log;
  EXPECT_EQ(std::string::npos, log.find("Sanitizer")) << log;
}

TEST_F(PrinterAppStatus, WithoutSnmpSuppliesStayUnknownAndJobsPrint) {
  ASSERT_NO_FATAL_FAILURE(StartApp(false));
  kt::PrinterApp &app = *app_;
  // Asked several times, past the first read and a refresh.
  std::string out;
  for (int i = 0; i < 3; ++i) out = Ipptool(app);
  EXPECT_EQ("marker-levels (1setOf integer) = -1,-1,-1,-1", Line(out, "marker-levels")) << out;
  EXPECT_EQ(
      "marker-names (1setOf nameWithoutLanguage) = Cyan Toner,Magenta Toner,Yellow "
      "Toner,Black Toner",
      Line(out, "marker-names"))
      << out;
  EXPECT_EQ("printer-state-reasons (keyword) = none", Line(out, "printer-state-reasons")) << out;

  std::string pdf = kt::MakePdf(dir_.file("doc.pdf"), 1, 297, 420);
  int id = app.Submit("kv", pdf, "media=iso_a6_105x148mm print-color-mode=monochrome");
  ASSERT_GT(id, 0);
  EXPECT_EQ(9, app.WaitJob("kv", id).state) << app.log();
  EXPECT_EQ(1u, printer_->WaitForStreams(1).size());
}

// A printer that cannot be reached: the job says so while PAPPL retries, the printer is offline,
// and the job prints once the printer answers.
TEST_F(PrinterAppStatus, AnUnreachablePrinterIsNamedUntilItAnswers) {
  const int port = kt::FreePort();
  kt::PrinterApp app;
  ASSERT_TRUE(app.ok()) << app.log();
  ASSERT_TRUE(app.AddPrinter("kv", "kavren_tx460w", "socket://127.0.0.1:" + std::to_string(port)));
  app.PrinterAttribute("kv", "printer-state");  // clients ask before they print
  const int id = app.Submit("kv", kt::MakePdf(dir_.file("doc.pdf"), 1, 297, 420),
                            "media=iso_a6_105x148mm print-color-mode=monochrome");
  ASSERT_GT(id, 0);
  const std::string retrying =
      "Unable to connect to the printer at 127.0.0.1:" + std::to_string(port) + "; retrying.";
  kt::JobStatus job;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  do {
    job = app.Job("kv", id);
    if (job.message == retrying || job.finished()) break;
    std::this_thread::sleep_for(200ms);
  } while (std::chrono::steady_clock::now() < deadline);
  EXPECT_EQ(retrying, job.message) << app.log();
  EXPECT_EQ(5, job.state);  // processing
  const std::string reasons = app.PrinterAttribute("kv", "printer-state-reasons");
  EXPECT_NE(std::string::npos, reasons.find("offline")) << reasons;

  kt::SocketPrinter printer(dir_.path(), port);
  job = app.WaitJob("kv", id);
  EXPECT_EQ(9, job.state) << app.log();
  EXPECT_EQ("Printed.", job.message);
  EXPECT_EQ(1u, printer.WaitForStreams(1).size());
  std::string now;
  for (auto until = std::chrono::steady_clock::now() + 60s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(200ms))
    if ((now = app.PrinterAttribute("kv", "printer-state-reasons")).find("offline") ==
        std::string::npos)
      break;
  EXPECT_EQ("none", now);
}

// Chromium's rendering of one page of the app: its text (the DOM) and a screenshot.
std::string Chromium(const std::string &url, const std::string &profile,
                     const std::string &screenshot) {
  kt::ProcessOptions opt;
  opt.argv = {"/usr/bin/chromium",
              "--headless=new",
              "--no-sandbox",
              "--disable-gpu",
              "--disable-dev-shm-usage",
              "--no-first-run",
              "--user-data-dir=" + profile,
              "--window-size=1280,900"};
  opt.inheritEnv = true;
  opt.env["HOME"] = profile;
  if (!screenshot.empty()) {
    opt.argv.push_back("--screenshot=" + screenshot);
  } else {
    opt.argv.push_back("--dump-dom");
  }
  opt.argv.push_back(url);
  return kt::RunProcess(opt).out;
}

TEST_F(PrinterAppStatus, WebPageAndDriverlessQueueShowThem) {
  if (access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "needs chromium";
  mt::MibSnmpd snmpd(Mib(kErrors));
  ASSERT_TRUE(snmpd.ok()) << snmpd.error();
  ASSERT_NO_FATAL_FAILURE(StartApp());
  kt::PrinterApp &app = *app_;

  const std::string base = "http://localhost:" + std::to_string(app.port()) + "/kv";
  std::string page = Chromium(base, dir_.file("chrome"), "");
  EXPECT_NE(std::string::npos, page.find("Kavren TX460W")) << page;
  for (const char *reason : {"Cover open.", "Out of paper.", "Toner low."})
    EXPECT_NE(std::string::npos, page.find(reason)) << reason << "\n" << page;
  std::string supplies = Chromium(base + "/supplies", dir_.file("chrome"), "");
  for (const char *s :
       {"<th>Black Toner Cartridge</th>", "title=\"80%\"", "<th>Waste Toner Box</th>",
        "title=\"70%\"", "<th>Imaging Drum</th>", "title=\"-1%\""})
    EXPECT_NE(std::string::npos, supplies.find(s)) << s << "\n" << supplies;
  // The warning above the printer's buttons says what needs doing.
  EXPECT_NE(
      std::string::npos,
      page.find("\u26A0 Warning: the cover is open, close it to print; out of paper, load paper "
                "to print; Magenta Toner Cartridge (5 %) low, have a new cartridge ready."))
      << page;
  Chromium(base, dir_.file("chrome"), kt::BuildDir() + "/printer-app-status.png");
  Chromium(base + "/supplies", dir_.file("chrome"), kt::BuildDir() + "/printer-app-supplies.png");
  EXPECT_EQ(0, access((kt::BuildDir() + "/printer-app-supplies.png").c_str(), R_OK));

  // CUPS's driverless queue: it learns the printer's state and supplies from the app as its
  // IPP backend runs a job.
  std::string pdf = kt::MakePdf(dir_.file("doc.pdf"), 1, 297, 420);
  kt::ProcessOptions opt;
  opt.argv = {"/bin/sh",
              kt::SourceDir() + "/tests/printer_app/everywhere-queue.sh",
              kt::SourceDir(),
              app.printerUri("kv"),
              pdf,
              "-o",
              "media=iso_a6_105x148mm"};
  opt.inheritEnv = true;
  opt.env["SHOW_STATUS"] = "1";
  kt::ProcessResult r = kt::RunProcess(opt);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  // lpstat shows the state reasons as "Alerts:", no supplies; cupsd's queue has the markers.
  EXPECT_NE(std::string::npos, r.out.find("\tAlerts: cover-open media-empty toner-low\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find(kLevels)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("marker-names (1setOf nameWithoutLanguage) = Black Toner "
                                          "Cartridge,Cyan Toner Cartridge"))
      << r.out;
  std::cout << r.out;
}

}  // namespace
