// SPDX-License-Identifier: Apache-2.0
// Access from another address: the server listens on every address of a private network
// namespace, and ipptool and curl run in a second namespace joined to it by a veth pair.
// Printing and reading work from there; the web interface's settings pages and forms, the
// IPP operations that change the system, a printer or another user's job are refused, while
// the same requests from loopback still work. Device URIs of schemes the driver does not use
// are refused wherever a printer is made.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "app_harness.h"
#include "private_net.h"
#include "process.h"

namespace {

constexpr const char *kServerAddr = "10.231.7.1";

// The text of s between the first `before` and the next `after`; empty when either is missing.
std::string TextAfter(const std::string &s, const std::string &before, const std::string &after) {
  const std::size_t from = s.find(before);
  if (from == std::string::npos) return "";
  const std::size_t start = from + before.size(), end = s.find(after, start);
  return end == std::string::npos ? "" : s.substr(start, end - start);
}

// The session token of a page's forms.
std::string SessionToken(const std::string &page) {
  return TextAfter(page, "name=\"session\" value=\"", "\"");
}

std::string NetNamespace(const std::string &pid) {
  char buf[64];
  ssize_t n = readlink(("/proc/" + pid + "/ns/net").c_str(), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// A process in a network namespace of its own, at kOther on a veth pair with this one.
class OtherHost {
 public:
  OtherHost() {
    pid_ = fork();
    if (pid_ == 0) {
      if (unshare(CLONE_NEWNET) != 0) _exit(1);
      pause();
      _exit(0);
    }
    for (int i = 0; i < 100 && !ok_; ++i) {
      ok_ = NetNamespace(std::to_string(pid_)) != NetNamespace("self");
      if (!ok_) usleep(10000);
    }
    const std::string ns = "nsenter --net=/proc/" + std::to_string(pid_) + "/ns/net ";
    ok_ = ok_ &&
          std::system(("ip link add kva type veth peer name kvb netns " + std::to_string(pid_) +
                       " && ip addr add " + kServerAddr + "/24 dev kva && ip link set kva up && " +
                       ns + "ip addr add 10.231.7.2/24 dev kvb && " + ns +
                       "ip link set kvb up && " + ns + "ip link set lo up")
                          .c_str()) == 0;
  }
  ~OtherHost() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return ok_; }
  // Runs a program in the other namespace.
  kt::ProcessResult Run(std::vector<std::string> argv) const {
    kt::ProcessOptions opt;
    opt.argv = {"/usr/bin/nsenter", "--net=/proc/" + std::to_string(pid_) + "/ns/net"};
    opt.argv.insert(opt.argv.end(), argv.begin(), argv.end());
    opt.inheritEnv = true;
    return kt::RunProcess(opt);
  }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
};

// One IPP request as an ipptool test: the operation, its extra attribute lines and the
// status it must get.
std::string IppTest(const std::string &op, const std::string &attrs, const std::string &status,
                    const std::string &uriName = "printer-uri") {
  return "{\n OPERATION " + op +
         "\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
         " ATTR naturalLanguage attributes-natural-language en\n ATTR uri " +
         uriName + " $uri\n" + attrs + "\n STATUS " + status + "\n}\n";
}

class AccessTest : public testing::Test {
 protected:
  void SetUp() override {
    ST_REQUIRE_PRIVATE_NET();
    ASSERT_TRUE(other.ok());
    app = std::make_unique<kt::PrinterApp>(std::map<std::string, std::string>{},
                                           std::vector<std::string>{"listen-hostname="});
    ASSERT_TRUE(app->ok()) << app->log();
    ASSERT_TRUE(app->AddPrinter("kv", "kavren_tx460w", printer.uri())) << app->log();
  }
  // No request may end the server.
  void TearDown() override {
    if (app) {
      EXPECT_TRUE(app->running()) << app->log();
    }
  }
  std::string Url(const std::string &host, const std::string &path) const {
    return "http://" + host + ":" + std::to_string(app->port()) + path;
  }
  // ipptool -t against the printer from the other host (remote) or from loopback.
  kt::ProcessResult Ipp(bool remote, const std::string &test,
                        const std::string &uriPath = "/ipp/print/kv") {
    std::string file = dir.file("t" + std::to_string(++n) + ".test");
    kt::WriteFile(file, test);
    std::string uri = "ipp://" + std::string(remote ? kServerAddr : "localhost") + ":" +
                      std::to_string(app->port()) + uriPath;
    std::vector<std::string> argv = {"/usr/bin/ipptool", "-t", uri, file};
    if (remote) return other.Run(argv);
    kt::ProcessOptions opt;
    opt.argv = argv;
    opt.inheritEnv = true;
    return kt::RunProcess(opt);
  }
  // A job of root's made from loopback, waiting for its document.
  int LocalHeldJob() {
    std::string file = dir.file("create.test");
    kt::WriteFile(file,
                  "{\n OPERATION Create-Job\n GROUP operation-attributes-tag\n"
                  " ATTR charset attributes-charset utf-8\n"
                  " ATTR naturalLanguage attributes-natural-language en\n"
                  " ATTR uri printer-uri $uri\n ATTR name requesting-user-name root\n"
                  " STATUS successful-ok\n DISPLAY job-id\n}\n");
    kt::ProcessOptions opt;
    opt.argv = {"/usr/bin/ipptool", "-t", app->printerUri("kv"), file};
    opt.inheritEnv = true;
    kt::ProcessResult r = kt::RunProcess(opt);
    const std::string id = TextAfter(r.out, "job-id (integer) = ", "\n");
    return id.empty() ? 0 : std::atoi(id.c_str());
  }
  // curl from the other host: the page's status code, with the cookie jar of this test.
  kt::ProcessResult Curl(const std::vector<std::string> &args) {
    std::vector<std::string> argv = {"/usr/bin/curl",
                                     "-s",
                                     "-o",
                                     dir.file("page.html"),
                                     "-w",
                                     "%{http_code}",
                                     "-b",
                                     dir.file("cookies"),
                                     "-c",
                                     dir.file("cookies")};
    argv.insert(argv.end(), args.begin(), args.end());
    return other.Run(argv);
  }
  std::string LastPage() const { return kt::ReadFile(dir.file("page.html")); }

  kt::TempDir dir{"kvaccess"};
  kt::SocketPrinter printer{dir.path()};
  OtherHost other;
  std::unique_ptr<kt::PrinterApp> app;
  int n = 0;
};

TEST_F(AccessTest, PrintingAndReadingWorkFromAnotherAddress) {
  std::string pdf = kt::MakePdf(dir.file("doc.pdf"), 1, 297, 420);
  kt::ProcessResult r = other.Run(
      {"/usr/bin/ipptool", "-t", "-d", "filetype=application/pdf", "-d", "filename=" + pdf, "-d",
       "user=alice", "-d", "copies=1", "-d", "sides=one-sided", "-d",
       "mdh=separate-documents-collated-copies", "-d", "media=iso_a6_105x148mm",
       "ipp://" + std::string(kServerAddr) + ":" + std::to_string(app->port()) + "/ipp/print/kv",
       kt::SourceDir() + "/tests/printer_app/print-job.test"});
  ASSERT_EQ(0, r.status) << r.out << r.err << app->log();
  EXPECT_EQ(9, app->WaitJob("kv", 1).state) << app->log();
  EXPECT_EQ(1u, printer.WaitForStreams(1).size());
  // Create-Job, then its document from the same address (CUPS's IPP Everywhere queues).
  kt::WriteFile(dir.file("create-send.test"),
                IppTest("Create-Job", " ATTR name requesting-user-name alice", "successful-ok") +
                    "{\n OPERATION Send-Document\n GROUP operation-attributes-tag\n"
                    " ATTR charset attributes-charset utf-8\n"
                    " ATTR naturalLanguage attributes-natural-language en\n"
                    " ATTR uri printer-uri $uri\n ATTR integer job-id $job-id\n"
                    " ATTR name requesting-user-name alice\n"
                    " ATTR mimeMediaType document-format application/pdf\n"
                    " ATTR boolean last-document true\n FILE " +
                    pdf + "\n STATUS successful-ok\n}\n");
  r = other.Run(
      {"/usr/bin/ipptool", "-t",
       "ipp://" + std::string(kServerAddr) + ":" + std::to_string(app->port()) + "/ipp/print/kv",
       dir.file("create-send.test")});
  ASSERT_EQ(0, r.status) << r.out << r.err << app->log();
  EXPECT_EQ(9, app->WaitJob("kv", 2).state) << app->log();
  for (const char *op : {"Get-Printer-Attributes", "Get-Jobs"})
    EXPECT_EQ(0, Ipp(true, IppTest(op, "", "successful-ok")).status) << op;
  // The printer's status page is for everybody.
  EXPECT_EQ("200", Curl({Url(kServerAddr, "/kv")}).out);
}

TEST_F(AccessTest, ChangesFromAnotherAddressAreRefused) {
  const int job = LocalHeldJob();
  ASSERT_GT(job, 0);
  const std::string jobAttrs =
      " ATTR integer job-id " + std::to_string(job) + "\n ATTR name requesting-user-name root";
  struct Case {
    const char *op;
    std::string attrs;
    std::string path = "/ipp/print/kv";
  };
  const Case cases[] = {
      {"Cancel-Job", jobAttrs},
      {"Hold-Job", jobAttrs},
      // Root's job, made from loopback, takes no document from here under root's name.
      {"Send-Document", jobAttrs + "\n ATTR boolean last-document true"},
      {"Cancel-Current-Job", ""},
      {"Disable-Printer", ""},
      {"Pause-Printer", ""},
      {"Set-Printer-Attributes", " GROUP printer-attributes-tag\n ATTR text printer-location x"},
      {"Delete-Printer", "", "/ipp/system"},
      {"Shutdown-All-Printers", "", "/ipp/system"},
      {"Create-Printer",
       " ATTR name printer-name evil\n ATTR keyword printer-service-type print\n"
       " ATTR keyword smi55357-driver kavren_tx460w\n"
       " ATTR uri smi55357-device-uri socket://127.0.0.1:9",
       "/ipp/system"},
  };
  for (const Case &c : cases) {
    const bool system = c.path == "/ipp/system";
    kt::ProcessResult r =
        Ipp(true,
            IppTest(c.op, (system ? " ATTR integer printer-id 1\n" : "") + c.attrs,
                    "client-error-forbidden", system ? "system-uri" : "printer-uri"),
            c.path);
    EXPECT_EQ(0, r.status) << c.op << "\n" << r.out << r.err;
  }
  // Nothing of it happened: root's job waits, the printer is there and accepting.
  EXPECT_EQ(4, app->Job("kv", job).state);
  EXPECT_EQ(3, app->PrinterState("kv"));
  EXPECT_EQ("true", app->PrinterAttribute("kv", "printer-is-accepting-jobs"));
  EXPECT_EQ("", app->PrinterAttribute("kv", "printer-location"));
  // From loopback the same cancel works.
  EXPECT_EQ(0, Ipp(false, IppTest("Cancel-Job", jobAttrs, "successful-ok")).status);
}

TEST_F(AccessTest, WebSettingsAndFormsFromAnotherAddressAreRefused) {
  for (const char *page : {"/config", "/addprinter", "/kv/config", "/kv/printing", "/kv/media",
                           "/kv/delete", "/kv/jobs"})
    EXPECT_EQ("403", Curl({Url(kServerAddr, page)}).out) << page;
  // A form with the page's own session token: the printer page's test page, then the delete
  // and add-printer forms.
  ASSERT_EQ("200", Curl({Url(kServerAddr, "/kv")}).out);
  const std::string token = SessionToken(LastPage());
  ASSERT_FALSE(token.empty()) << LastPage();
  const std::string session = "session=" + token;
  Curl({"-d", session + "&action=print-test-page", Url(kServerAddr, "/kv")});
  EXPECT_NE(std::string::npos, LastPage().find("Invalid form submission")) << LastPage();
  EXPECT_EQ("403", Curl({"-d", session, Url(kServerAddr, "/kv/delete")}).out);
  EXPECT_EQ("403", Curl({"-d",
                         session + "&printer_name=evil&driver_name=kavren_tx460w&device_uri="
                                   "socket%3A%2F%2F127.0.0.1%3A9",
                         Url(kServerAddr, "/addprinter")})
                       .out);
  EXPECT_EQ(0, app->Job("kv", 1).state) << "a test page was printed";
  EXPECT_EQ(3, app->PrinterState("kv"));
  EXPECT_EQ(0, app->PrinterState("evil"));
  // From loopback the settings pages are there.
  kt::ProcessOptions opt;
  opt.argv = {"/usr/bin/curl",
              "-s",
              "-o",
              "/dev/null",
              "-w",
              "%{http_code}",
              Url("localhost", "/kv/config")};
  EXPECT_EQ("200", kt::RunProcess(opt).out);
}

// web-remote alone opens nothing.
TEST_F(AccessTest, WebRemoteWithoutAuthServiceOpensNothing) {
  app = std::make_unique<kt::PrinterApp>(
      std::map<std::string, std::string>{},
      std::vector<std::string>{"listen-hostname=", "server-options=no-tls,web-remote"});
  ASSERT_TRUE(app->ok()) << app->log();
  EXPECT_EQ("403", Curl({Url(kServerAddr, "/config")}).out);
  EXPECT_NE(std::string::npos, app->log().find("web-remote without auth-service"));
}

// With an authentication service PAPPL decides: no page without credentials (it sends the
// client to HTTPS, or asks for them), and no "forbidden" of the gate.
TEST_F(AccessTest, WithAnAuthServicePapplAsksForCredentials) {
  app = std::make_unique<kt::PrinterApp>(
      std::map<std::string, std::string>{},
      std::vector<std::string>{"listen-hostname=", "auth-service=kavren-test-none"});
  ASSERT_TRUE(app->ok()) << app->log();
  const std::string code = Curl({Url(kServerAddr, "/config")}).out;
  EXPECT_TRUE(code == "301" || code == "401" || code == "426") << code;
}

// From the command line and the web interface's form.
TEST(PrinterAppDeviceUri, OnlyTheDriversSchemesMakeAPrinter) {
  kt::TempDir dir("kvuri");
  kt::PrinterApp app;
  ASSERT_TRUE(app.ok()) << app.log();
  for (const std::string &uri : std::vector<std::string>{
           "file://" + dir.path() + "?ext=sh", "file:///dev/null", "FILE://" + dir.path(),
           std::string("smb://127.0.0.1/kv"), std::string("socket:/no-host")}) {
    EXPECT_FALSE(app.AddPrinter("bad", "kavren_tx460w", uri)) << uri;
    EXPECT_EQ(0, app.PrinterState("bad")) << uri;
  }
  // The web interface's add-printer form, from loopback, with the session token of a page.
  auto curl = [&](std::vector<std::string> args) {
    kt::ProcessOptions opt;
    opt.argv = {"/usr/bin/curl", "-s", "-o", dir.file("page.html"), "-w", "%{http_code}"};
    opt.argv.insert(opt.argv.end(), args.begin(), args.end());
    return kt::RunProcess(opt).out;
  };
  ASSERT_TRUE(app.AddPrinter("good", "kavren_tx460w", "socket://127.0.0.1:9"));
  const std::string base = "http://localhost:" + std::to_string(app.port());
  ASSERT_EQ("200", curl({base + "/good"}));
  const std::string token = SessionToken(kt::ReadFile(dir.file("page.html")));
  ASSERT_FALSE(token.empty());
  curl({"-d",
        "session=" + token + "&printer_name=bad&driver_name=kavren_tx460w&device_uri=file%3A" +
            "%2F%2F" + dir.path() + "%3Fext%3Dsh",
        base + "/addprinter"});
  // The refusal follows the form's POST. (PAPPL then shows the form again with its device
  // list, which without avahi-daemon ends the server: not checked here.)
  const std::string log = app.log();
  const size_t post =
      log.find("POST http://localhost:" + std::to_string(app.port()) + "/addprinter");
  ASSERT_NE(std::string::npos, post) << log;
  EXPECT_NE(std::string::npos,
            log.find("Device URI 'file://" + dir.path() + "?ext=sh' refused", post))
      << log;
  EXPECT_EQ((std::vector<std::string>{"page.html"}), kt::ListDir(dir.path()));
}

}  // namespace
