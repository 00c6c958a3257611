// SPDX-License-Identifier: Apache-2.0
// CUPS's IPP Everywhere conformance suite (ipp-everywhere.test with the IPP/1.1 and IPP/2.0
// suites it includes) against a printer of the application, without TLS and, from loopback
// and from an address that is not loopback, with TLS as the shipped unit runs it. One
// expectation cannot pass with PAPPL 1.3: "overrides-supported", because PAPPL does not
// implement per-page overrides.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "app_harness.h"
#include "private_net.h"
#include "process.h"

namespace {

struct SuiteResult {
  int passed = 0;
  std::vector<std::string> failed;    // names of the failing tests
  std::vector<std::string> expected;  // their "EXPECTED:" lines
};

SuiteResult ParseIpptool(const std::string &out) {
  SuiteResult r;
  std::istringstream in(out);
  bool inFail = false;
  for (std::string line; std::getline(in, line);) {
    if (line.find("[PASS]") != std::string::npos) {
      ++r.passed;
      inFail = false;
    } else if (line.find("[FAIL]") != std::string::npos) {
      std::string name = line.substr(0, line.find("[FAIL]"));
      name.erase(0, name.find_first_not_of(' '));
      name.erase(name.find_last_not_of(' ') + 1);
      r.failed.push_back(name);
      inFail = true;
    } else if (inFail && line.find("EXPECTED:") != std::string::npos) {
      r.expected.push_back(line.substr(line.find("EXPECTED:")));
    }
  }
  return r;
}

// The suite wants printer-up-time above 0; a first job can end within the server's first second.
bool WaitForUpTime(const kt::PrinterApp &app, const std::string &printer) {
  for (int i = 0; i < 100; ++i) {
    if (std::atoi(app.PrinterAttribute(printer, "printer-up-time").c_str()) > 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

SuiteResult RunSuite(const std::string &pdf, const std::string &uri, std::string *out) {
  kt::ProcessOptions opt;
  opt.argv = {"/usr/bin/ipptool",
              "-c",
              "-V",
              "2.0",
              "-t",
              "-f",
              pdf,
              uri,
              "/usr/share/cups/ipptool/ipp-everywhere.test"};
  opt.inheritEnv = true;
  *out = kt::RunProcess(opt).out;
  return ParseIpptool(*out);
}

// TLS on, as the unit runs the server: to every client the printer's URIs agree with
// uri-security-supported and uri-authentication-supported: from a network client (not
// loopback) ipp and ipps with none and tls, over both schemes; from loopback the one ipp URI
// PAPPL 1.3.1 lists there, with none alone.
TEST(PrinterAppEverywhere, WithTlsPassesButForOverridesFromLoopbackAndTheNetwork) {
  ST_REQUIRE_PRIVATE_NET();
  ASSERT_EQ(0, std::system("ip addr add 10.231.3.1/32 dev lo"));
  kt::TempDir dir("kvtls");
  kt::SocketPrinter printer(dir.path());
  kt::PrinterApp app({}, {"listen-hostname=", "server-options="});
  ASSERT_TRUE(app.ok()) << app.log();
  ASSERT_TRUE(app.AddPrinter("kv", "kavren_tx460w", printer.uri()));
  std::string pdf = kt::MakePdf(dir.file("doc.pdf"), 1, 297, 420);
  int id = app.Submit("kv", pdf, "media=iso_a6_105x148mm print-color-mode=monochrome");
  ASSERT_EQ(9, app.WaitJob("kv", id).state) << app.log();
  ASSERT_TRUE(WaitForUpTime(app, "kv"));
  const std::string overrides = "PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes";
  // Cancel-Job from the network is refused without an authentication service (README, "Who
  // may change what"): forbidden where the suite expects not-possible for a completed job.
  const std::vector<std::string> remote = {
      "RFC 8011 section 4.3.3: Cancel-Job Operation (completed job)", overrides};
  const struct {
    std::string host;
    const char *scheme;
    std::vector<std::string> failed;
  } kClients[] = {
      {"localhost", "ipp", {overrides}},
      {"10.231.3.1", "ipp", remote},
      {"10.231.3.1", "ipps", remote},
  };
  for (const auto &c : kClients) {
    const std::string uri =
        std::string(c.scheme) + "://" + c.host + ":" + std::to_string(app.port()) + "/ipp/print/kv";
    std::string out;
    SuiteResult s = RunSuite(pdf, uri, &out);
    EXPECT_GT(s.passed, 10) << out;
    EXPECT_EQ(c.failed, s.failed) << uri << "\n" << out;
  }
}

TEST(PrinterAppEverywhere, ConformanceSuitePassesButForOverrides) {
  kt::TempDir dir("kvipp");
  kt::SocketPrinter printer(dir.path());
  kt::PrinterApp app;
  ASSERT_TRUE(app.ok()) << app.log();
  ASSERT_TRUE(app.AddPrinter("kv", "kavren_tx460w", printer.uri()));
  // A first job, so that the suite sees a printer that has printed.
  std::string pdf = kt::MakePdf(dir.file("doc.pdf"), 1, 297, 420);
  int id = app.Submit("kv", pdf, "media=iso_a6_105x148mm print-color-mode=monochrome");
  ASSERT_EQ(9, app.WaitJob("kv", id).state) << app.log();
  ASSERT_TRUE(WaitForUpTime(app, "kv"));

  std::string out;
  SuiteResult s = RunSuite(pdf, app.printerUri("kv"), &out);
  EXPECT_GT(s.passed, 10) << out;
  EXPECT_EQ(
      std::vector<std::string>{"PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes"},
      s.failed)
      << out;
  EXPECT_EQ(std::vector<std::string>(2, "EXPECTED: overrides-supported"), s.expected) << out;
}

}  // namespace
