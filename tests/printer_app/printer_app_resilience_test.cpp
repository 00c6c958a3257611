// SPDX-License-Identifier: Apache-2.0
// Requests and events that must neither end the server, hang it nor lose a job: jobs without
// a document, concurrent raster jobs with the state saved, the device list without avahi,
// vendor values outside their supported values, a log on standard error, and a stop in the
// middle of a job.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "app_harness.h"
#include "document_fixtures.h"
#include "process.h"
#include "qx_stream.h"

namespace {

constexpr const char *kOperation =
    "  GROUP operation-attributes-tag\n"
    "  ATTR charset attributes-charset utf-8\n"
    "  ATTR naturalLanguage attributes-natural-language en\n"
    "  ATTR uri printer-uri $uri\n"
    "  ATTR name requesting-user-name root\n";

constexpr const char *kSmall = "media=iso_a6_105x148mm print-color-mode=monochrome";

struct Server {
  kt::TempDir dir{"kvresil"};
  kt::SocketPrinter printer{dir.path()};
  std::unique_ptr<kt::PrinterApp> app;
  explicit Server(const std::map<std::string, std::string> &env = {},
                  const std::vector<std::string> &options = {})
      : app(std::make_unique<kt::PrinterApp>(env, options)) {}
  bool Ready() { return app->ok() && app->AddPrinter("kv", "kavren_tx460w", printer.uri()); }
  std::string SmallPdf(int pages = 1) {
    return kt::MakePdf(dir.file("doc" + std::to_string(pages) + ".pdf"), pages, 297, 420);
  }
  // Runs ipptool with the given tests ("{ OPERATION ... }", kOperation filled in for @OP@).
  kt::ProcessResult Ipp(const std::string &tests, const std::string &file = "",
                        int timeout = 60) const {
    std::string text = tests;
    for (size_t at; (at = text.find("@OP@")) != std::string::npos;) text.replace(at, 4, kOperation);
    static std::atomic<int> n{0};
    std::string path = dir.file("t" + std::to_string(++n) + ".test");
    kt::WriteFile(path, text);
    kt::ProcessOptions opt;
    opt.argv = {"/usr/bin/ipptool", "-T", std::to_string(timeout), "-t"};
    if (!file.empty()) opt.argv.insert(opt.argv.end(), {"-f", file});
    opt.argv.insert(opt.argv.end(), {app->printerUri("kv"), path});
    opt.inheritEnv = true;
    return kt::RunProcess(opt);
  }
  // The server answers a Get-Printer-Attributes within 30 s.
  bool Answers() const {
    return Ipp("{ OPERATION Get-Printer-Attributes\n@OP@ STATUS successful-ok }\n", "", 30)
               .status == 0;
  }
};

// A job made by Create-Job has no document until Send-Document: releasing it early is
// refused and the job stays held; a job PAPPL releases by itself (a hold until a later
// time) is held again. The document then prints, and so does the next job.
struct HoldCase {
  const char *name;
  const char *createAttrs;  // job attributes of Create-Job
  const char *early;        // what happens before the document arrives
};
void PrintTo(const HoldCase &c, std::ostream *os) {
  *os << c.name;
}

const HoldCase kHoldCases[] = {
    {"ReleaseJob", "",
     "{ OPERATION Release-Job\n@OP@  ATTR integer job-id $job-id\n"
     "  STATUS client-error-not-possible }\n"},
    {"HoldJobNoHold", "",
     "{ OPERATION Hold-Job\n@OP@  ATTR integer job-id $job-id\n"
     "  ATTR keyword job-hold-until no-hold\n  STATUS client-error-not-possible }\n"},
    // PAPPL 1.3.1 releases a job held until a later time at its next look at the queue,
    // here the Print-Job of another document.
    {"HeldUntilLaterThenAnotherJob",
     "  GROUP job-attributes-tag\n  ATTR dateTime job-hold-until-time 2099-01-01T00:00:00Z\n",
     "{ OPERATION Print-Job\n@OP@  ATTR mimeMediaType document-format application/pdf\n"
     "  FILE $filename\n  STATUS successful-ok }\n"},
};

class PrinterAppJobWithoutDocument : public ::testing::TestWithParam<HoldCase> {};

TEST_P(PrinterAppJobWithoutDocument, RefusedOrHeldAndPrintsOnceSent) {
  const HoldCase &c = GetParam();
  Server s;
  ASSERT_TRUE(s.Ready()) << s.app->log();
  std::string pdf = s.SmallPdf();
  kt::ProcessResult r = s.Ipp(std::string("{ OPERATION Create-Job\n@OP@") + c.createAttrs +
                                  "  STATUS successful-ok }\n" + c.early,
                              pdf);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  if (std::string(c.early).find("Print-Job") != std::string::npos) {
    kt::JobStatus other = s.app->WaitJob("kv", 2, 120);  // PAPPL has looked at its queue
    EXPECT_EQ(9, other.state) << other.message << "\n" << s.app->log();
  }
  ASSERT_TRUE(s.app->running()) << s.app->log();
  kt::JobStatus held = s.app->Job("kv", 1);
  EXPECT_EQ(4, held.state) << held.reasons << " " << held.message;  // pending-held
  // The document arrives; a job still held is released.
  r = s.Ipp(
      "{ OPERATION Send-Document\n@OP@  ATTR integer job-id 1\n"
      "  ATTR boolean last-document true\n"
      "  ATTR mimeMediaType document-format application/pdf\n  FILE $filename\n"
      "  STATUS successful-ok }\n",
      pdf);
  EXPECT_EQ(0, r.status) << r.out << r.err << s.app->log();
  if (s.app->Job("kv", 1).state == 4) {
    r = s.Ipp("{ OPERATION Release-Job\n@OP@  ATTR integer job-id 1\n  STATUS successful-ok }\n");
    EXPECT_EQ(0, r.status) << r.out << r.err;
  }
  kt::JobStatus done = s.app->WaitJob("kv", 1);
  EXPECT_EQ(9, done.state) << done.reasons << " " << done.message << "\n" << s.app->log();
  EXPECT_TRUE(s.app->running()) << s.app->log();
}

INSTANTIATE_TEST_SUITE_P(Cases, PrinterAppJobWithoutDocument, ::testing::ValuesIn(kHoldCases),
                         [](const auto &info) { return std::string(info.param.name); });

// Raster jobs sent at once, each on its own connection, while a client polls the printer:
// PAPPL refuses the ones that find the printer busy, and the state is saved after every new
// job. That used to stop the server for good within seconds.
TEST(PrinterAppResilience, ConcurrentRasterJobsWithStateSaving) {
  Server s({}, {"log-level=info"});  // less logging, closer timing
  ASSERT_TRUE(s.Ready()) << s.app->log();
  std::string pdf = s.SmallPdf();
  const std::string pwg = kt::A6RasterOf(pdf, "pwgraster", 600, s.dir.file("doc.pwg"));
  const std::string urf = kt::A6RasterOf(pdf, "urf", 600, s.dir.file("doc.urf"));
  ASSERT_FALSE(pwg.empty());
  ASSERT_FALSE(urf.empty());
  constexpr int kClients = 6, kJobsEach = 6;
  std::atomic<bool> done{false};
  std::atomic<int> answered{0};
  std::thread poller([&] {
    while (!done)
      if (s.app->PrinterState("kv") != 0) ++answered;
  });
  std::vector<std::thread> clients;
  std::vector<std::string> failures(kClients);
  for (int i = 0; i < kClients; ++i)
    clients.emplace_back([&, i] {
      const bool usePwg = i % 2 == 0;
      const std::string test = std::string("{ OPERATION Print-Job\n@OP@") +
                               "  ATTR mimeMediaType document-format " +
                               (usePwg ? "image/pwg-raster" : "image/urf") +
                               "\n  FILE $filename\n"
                               "  STATUS successful-ok STATUS server-error-busy }\n";
      for (int j = 0; j < kJobsEach; ++j) {
        kt::ProcessResult r = s.Ipp(test, usePwg ? pwg : urf, 60);
        if (r.status != 0) {
          failures[static_cast<size_t>(i)] = r.out + r.err;
          break;
        }
      }
    });
  for (auto &t : clients) t.join();
  done = true;
  poller.join();
  for (const std::string &f : failures) EXPECT_EQ("", f);
  ASSERT_TRUE(s.Answers()) << "the server stopped answering\n" << s.app->log();
  EXPECT_GT(answered.load(), 0);
  // Every accepted job ends.
  for (int id = 1; id <= kClients * kJobsEach; ++id) {
    kt::JobStatus j = s.app->WaitJob("kv", id, 120);
    EXPECT_TRUE(j.finished()) << id << " " << j.state << " " << j.message;
  }
}

// Without avahi (here: without the system bus), the Add Printer page and the devices command
// list what they find without DNS-SD instead of ending the process.
TEST(PrinterAppResilience, AddPrinterPageAndDevicesWithoutAvahi) {
  kt::TempDir busDir("kvnobus");
  const std::map<std::string, std::string> noBus = {
      {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + busDir.file("system_bus_socket")}};
  Server s(noBus);
  ASSERT_TRUE(s.app->ok()) << s.app->log();
  kt::ProcessOptions curl;
  curl.argv = {"/usr/bin/curl",
               "-s",
               "-o",
               "/dev/null",
               "-w",
               "%{http_code}",
               "-m",
               "120",
               "http://localhost:" + std::to_string(s.app->port()) + "/addprinter"};
  curl.inheritEnv = true;
  kt::ProcessResult page = kt::RunProcess(curl);
  EXPECT_EQ("200", page.out) << page.err << "\n" << s.app->log();
  EXPECT_TRUE(s.app->running()) << s.app->log();
  kt::PrinterApp::Result devices = s.app->Run({"devices"});
  EXPECT_EQ(0, devices.status) << devices.out << devices.err;
  EXPECT_EQ(std::string::npos, devices.err.find("Assertion")) << devices.err;
}

// Vendor values outside their -supported values are refused, by Set-Printer-Attributes and
// on a job; after a restart the printer keeps its settings and its job history.
struct BadValue {
  const char *name;
  const char *test;  // ipptool test that must be refused ("": the newline case below)
};

// Set-Printer-Attributes of toner-saving-default with real newlines (ipptool sends "\n" as
// "n"); returns the status.
ipp_status_t SetDefaultWithNewlines(const kt::PrinterApp &app) {
  http_t *http = httpConnect2("localhost", app.port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                              30000, nullptr);
  if (!http) return IPP_STATUS_ERROR_INTERNAL;
  httpSetTimeout(http, 60, nullptr, nullptr);
  ipp_t *rq = ippNewRequest(IPP_OP_SET_PRINTER_ATTRIBUTES);
  const std::string uri = app.printerUri("kv");
  ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
  ippAddString(rq, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "toner-saving-default", nullptr,
               "off\n</Printer>\n<Printer name=\"x\" id=\"9\" driver=\"kavren_tx460w\">");
  ippDelete(cupsDoRequest(http, rq, "/ipp/print/kv"));
  httpClose(http);
  return cupsLastError();
}
void PrintTo(const BadValue &c, std::ostream *os) {
  *os << c.name;
}

#define KV_SET(attr) \
  "{ OPERATION Set-Printer-Attributes\n@OP@  GROUP printer-attributes-tag\n  ATTR " attr "\n"
#define KV_JOB(attr)                                                                  \
  "{ OPERATION Print-Job\n@OP@  ATTR mimeMediaType document-format application/pdf\n" \
  "  GROUP job-attributes-tag\n  ATTR " attr "\n  FILE $filename\n"
#define KV_REFUSED "  STATUS client-error-attributes-or-values-not-supported }\n"

const BadValue kBadValues[] = {
    {"DefaultWithStateFileLines", ""},
    {"DefaultNotAChoice", KV_SET("keyword image-type-default cartoon") KV_REFUSED},
    {"DefaultOutOfRange", KV_SET("integer brightness-default 101") KV_REFUSED},
    {"DefaultOfTheWrongType", KV_SET("keyword brightness-default ten") KV_REFUSED},
    {"BooleanDefaultAsText", KV_SET("keyword rotate-180-default yes") KV_REFUSED},
    {"JobValueOutOfRange", KV_JOB("integer brightness 101") KV_REFUSED},
    {"JobValueNotAChoice", KV_JOB("keyword toner-saving level-9") KV_REFUSED},
    // No longer offered: the same screen as auto.
    {"JobValueNoLongerOffered", KV_JOB("keyword halftone-screen standard") KV_REFUSED},
};

class PrinterAppVendorValues : public ::testing::TestWithParam<BadValue> {};

TEST_P(PrinterAppVendorValues, RefusedAndTheStateFileKeepsItsShape) {
  Server s;
  ASSERT_TRUE(s.Ready()) << s.app->log();
  std::string pdf = s.SmallPdf();
  ASSERT_GT(s.app->Submit("kv", pdf, kSmall), 0);
  ASSERT_EQ(9, s.app->WaitJob("kv", 1).state) << s.app->log();
  kt::ProcessResult r;
  if (*GetParam().test) {
    r = s.Ipp(GetParam().test, pdf);
    EXPECT_EQ(0, r.status) << r.out << r.err;
  } else {
    EXPECT_EQ(IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, SetDefaultWithNewlines(*s.app));
  }
  r = s.Ipp(KV_SET("integer brightness-default 20") "  STATUS successful-ok }\n");
  EXPECT_EQ(0, r.status) << r.out << r.err;
  ASSERT_TRUE(s.app->Restart()) << s.app->log();
  EXPECT_EQ("off", s.app->PrinterAttribute("kv", "toner-saving-default"));
  EXPECT_EQ("20", s.app->PrinterAttribute("kv", "brightness-default"));
  EXPECT_EQ(9, s.app->Job("kv", 1).state) << s.app->log();
  EXPECT_EQ(0, s.app->PrinterState("x")) << "a printer from the value's lines";
}

INSTANTIATE_TEST_SUITE_P(Cases, PrinterAppVendorValues, ::testing::ValuesIn(kBadValues),
                         [](const auto &info) { return std::string(info.param.name); });

// An IPP client sees only the options that change the print: one contrast and one chroma, and
// the screens that differ from each other.
TEST(PrinterAppVendorOptions, GetPrinterAttributesListsTheOptionsThatAct) {
  Server s;
  ASSERT_TRUE(s.Ready()) << s.app->log();
  EXPECT_EQ("auto,gradation,fineness", s.app->PrinterAttribute("kv", "halftone-screen-supported"));
  EXPECT_EQ("auto", s.app->PrinterAttribute("kv", "halftone-screen-default"));
  for (const char *name : {"contrast-image", "chroma-image"}) {
    EXPECT_EQ("-100,-75,-50,-25,0,25,50,75,100",
              s.app->PrinterAttribute("kv", std::string(name) + "-supported"))
        << name;
    EXPECT_EQ("0", s.app->PrinterAttribute("kv", std::string(name) + "-default")) << name;
  }
  for (const char *kind : {"contrast", "chroma"})
    for (const char *object : {"background", "graphics", "text"}) {
      const std::string name = std::string(kind) + "-" + object;
      EXPECT_EQ("", s.app->PrinterAttribute("kv", name + "-supported")) << name;
      EXPECT_EQ("", s.app->PrinterAttribute("kv", name + "-default")) << name;
    }
  const std::string vendor = s.app->PrinterAttribute("kv", "printer-settable-attributes-supported");
  EXPECT_EQ(std::string::npos, vendor.find("contrast-text")) << vendor;
}

// A printer saved with a default no longer offered (the screen that was the same as auto)
// shows the option's default after every start.
TEST(PrinterAppVendorOptions, SavedDefaultsNoLongerOfferedAreTheOptionsDefault) {
  Server s;
  ASSERT_TRUE(s.Ready()) << s.app->log();
  ASSERT_TRUE(s.app->Stop());
  const std::string path = s.app->dir() + "/state";
  std::string state = kt::ReadFile(path);
  const std::string saved = "halftone-screen-default auto\n";
  const size_t at = state.find(saved);
  ASSERT_NE(std::string::npos, at) << state;
  kt::WriteFile(path, state.replace(at, saved.size(), "halftone-screen-default standard\n"));
  for (int start = 0; start < 2; ++start) {
    ASSERT_TRUE(s.app->Restart()) << s.app->log();
    EXPECT_EQ("auto", s.app->PrinterAttribute("kv", "halftone-screen-default")) << start;
  }
}

// The log on standard error, redirected to a file, grows past PAPPL's 1 MiB rotation size
// while the server keeps answering.
TEST(PrinterAppResilience, LogOnStandardErrorPastOneMebibyte) {
  Server s({}, {"log-file=-"});
  ASSERT_TRUE(s.Ready()) << s.app->log();
  const std::string out = s.app->dir() + "/server.out";
  struct stat st {};
  for (int i = 0; i < 40000 && (stat(out.c_str(), &st) != 0 || st.st_size < (1200 << 10)); ++i)
    ASSERT_NE(0, s.app->PrinterState("kv")) << "no answer after " << st.st_size << " bytes";
  EXPECT_GE(st.st_size, 1200 << 10);
  EXPECT_TRUE(s.Answers()) << "log " << st.st_size << " bytes";
}

// SIGTERM while a long job prints (longer than PAPPL's 60 s to let jobs end): the job is
// requeued, not left "processing", and after a restart it and the job queued behind it print
// whole, each once.
TEST(PrinterAppResilience, StopDuringAJobRequeuesIt) {
  Server s;
  ASSERT_TRUE(s.Ready()) << s.app->log();
  constexpr size_t kPages = 30;  // 3 s a page: well past PAPPL's 60 s
  int first = s.app->Submit("kv", s.SmallPdf(static_cast<int>(kPages)), kSmall);
  ASSERT_GT(first, 0);
  int second = s.app->Submit("kv", s.SmallPdf(1), kSmall);
  ASSERT_GT(second, 0);
  for (int i = 0; i < 3000 && s.app->log().find("Page 1,") == std::string::npos; ++i) usleep(20000);
  ASSERT_NE(std::string::npos, s.app->log().find("Page 1,")) << s.app->log();
  EXPECT_TRUE(s.app->Stop()) << "the server did not end by itself\n" << s.app->log();
  ASSERT_TRUE(s.app->Restart()) << s.app->log();
  kt::JobStatus a = s.app->WaitJob("kv", first, 400), b = s.app->WaitJob("kv", second, 120);
  EXPECT_EQ(9, a.state) << a.reasons << " " << a.message << "\n" << s.app->log();
  EXPECT_EQ(9, b.state) << b.reasons << " " << b.message;
  // Among all the printer's connections, each job once whole.
  std::multiset<size_t> whole;
  for (int wait = 0; wait < 300 && whole.size() < 2; ++wait, usleep(100000)) {
    whole.clear();
    for (const std::string &stream : s.printer.WaitForStreams(s.printer.streams(), 1))
      for (const qx::Job &j : qx::ParseJobs(stream))
        if (j.ok) whole.insert(j.pages.size());
  }
  EXPECT_EQ((std::multiset<size_t>{1, kPages}), whole);
}

}  // namespace
