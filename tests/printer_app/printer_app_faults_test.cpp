// SPDX-License-Identifier: Apache-2.0
// Bad input and broken parts: each gives the job a clear state reason and message, the
// application keeps running, and the next job prints.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app_harness.h"
#include "document_fixtures.h"
#include "process.h"
#include "qx_stream.h"

namespace {

namespace fs = std::filesystem;

// The application whose filter and colour-library folder are links the test can break.
struct BreakableApp {
  kt::TempDir dir{"kvfault"};
  std::string filterLink = dir.file("rastertoqx");
  std::string libDir = dir.file("lib");
  kt::SocketPrinter printer{dir.path()};
  std::unique_ptr<kt::PrinterApp> app;

  BreakableApp() {
    fs::create_directory(libDir);
    RestoreFilter();
    RestoreColourLibrary();
    app = std::make_unique<kt::PrinterApp>(std::map<std::string, std::string>{
        {"KAVREN_FILTER", filterLink}, {"KAVREN_LIBDIR", libDir}});
  }
  bool Ready() { return app->ok() && app->AddPrinter("kv", "kavren_tx460w", printer.uri()); }
  void RestoreFilter() {
    fs::remove(filterLink);
    fs::create_symlink(kt::AppFilterPath(), filterLink);
  }
  void RestoreColourLibrary() {
    for (const auto &e : fs::directory_iterator(kt::AppColorLibDir()))
      if (!fs::exists(libDir + "/" + e.path().filename().string()))
        fs::create_symlink(e.path(), libDir + "/" + e.path().filename().string());
  }
  std::string SmallPdf() { return kt::MakePdf(dir.file("good.pdf"), 1, 297, 420); }
};

constexpr const char *kSmall = "media=iso_a6_105x148mm print-color-mode=monochrome";

// After a failure: the next job prints and its stream is a whole job.
void ExpectNextJobPrints(BreakableApp &a, size_t streamsBefore) {
  int id = a.app->Submit("kv", a.SmallPdf(), kSmall);
  ASSERT_GT(id, 0);
  kt::JobStatus s = a.app->WaitJob("kv", id);
  EXPECT_EQ(9, s.state) << s.reasons << " " << s.message << "\n" << a.app->log();
  std::vector<std::string> streams = a.printer.WaitForStreams(streamsBefore + 1);
  ASSERT_EQ(streamsBefore + 1, streams.size());
  qx::Job job = qx::ParseJob(streams.back());
  EXPECT_TRUE(job.ok) << job.error;
  EXPECT_EQ(1u, job.pages.size());
}

struct FaultCase {
  const char *name;
  // Makes the document (and breaks what the case breaks); returns the file to submit.
  std::string (*prepare)(BreakableApp &);
  const char *options;
  const char *reason;   // expected in job-state-reasons ("" : any)
  const char *message;  // expected in the job's message, or in submit's error when refused
  void (*repair)(BreakableApp &);
  bool refused = false;  // the submission itself is refused
};

void PrintTo(const FaultCase &c, std::ostream *os) {
  *os << c.name;
}

// A real JPEG whose frame header claims 30000 x 30000 pixels.
std::string JpegOf30000Square(BreakableApp &a) {
  const std::string jpeg = kt::ReadFile(kt::MakeGreyJpeg(a.dir.file("small.jpg"), 8, 8));
  kt::WriteFile(a.dir.file("huge.jpg"), kt::JpegClaiming(jpeg, 30000, 30000, false));
  return a.dir.file("huge.jpg");
}

const FaultCase kFaults[] = {
    {"CorruptPdf",
     [](BreakableApp &a) {
       kt::WriteFile(a.dir.file("bad.pdf"), "%PDF-1.4\n1 0 obj << /Type /Catalog >>\ngarbage\n");
       return a.dir.file("bad.pdf");
     },
     kSmall, "document-format-error", "PDF document could not be read", [](BreakableApp &) {}},
    {"EmptyFile",
     [](BreakableApp &a) {
       kt::WriteFile(a.dir.file("empty.pdf"), "");
       return a.dir.file("empty.pdf");
     },
     kSmall, "", "No file in request", [](BreakableApp &) {}, true},
    {"UnsupportedFormat",
     [](BreakableApp &a) {
       kt::WriteFile(a.dir.file("data.bin"), std::string("\x00\x01\x02 binary data\n", 16));
       return a.dir.file("data.bin");
     },
     kSmall, "", "format is not known", [](BreakableApp &) {}, true},
    {"JpegOf30000x30000Pixels", JpegOf30000Square, kSmall, "document-unprintable-error",
     "too large", [](BreakableApp &) {}},
    {"FilterMissing",
     [](BreakableApp &a) {
       fs::remove(a.filterLink);
       return a.SmallPdf();
     },
     kSmall, "aborted-by-system", "could not be started",
     [](BreakableApp &a) { a.RestoreFilter(); }},
    {"FilterCrashes",
     [](BreakableApp &a) {
       kt::WriteFile(a.dir.file("crash.sh"), "#!/bin/sh\nkill -SEGV $$\n");
       chmod(a.dir.file("crash.sh").c_str(), 0755);
       fs::remove(a.filterLink);
       fs::create_symlink(a.dir.file("crash.sh"), a.filterLink);
       return a.SmallPdf();
     },
     kSmall, "aborted-by-system", "crashed", [](BreakableApp &a) { a.RestoreFilter(); }},
    {"ColourLibraryMissing",
     [](BreakableApp &a) {
       for (const auto &e : fs::directory_iterator(a.libDir)) fs::remove(e.path());
       return a.SmallPdf();
     },
     kSmall, "aborted-by-system", "printer driver failed",
     [](BreakableApp &a) { a.RestoreColourLibrary(); }},
};

class PrinterAppFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(PrinterAppFaults, ClearJobStateAndTheNextJobPrints) {
  const FaultCase &c = GetParam();
  BreakableApp a;
  ASSERT_TRUE(a.Ready()) << a.app->log();
  std::string file = c.prepare(a);
  std::string err;
  int id = a.app->Submit("kv", file, c.options, &err);
  if (c.refused) {
    EXPECT_EQ(0, id);
    EXPECT_NE(std::string::npos, err.find(c.message)) << err;
  } else {
    ASSERT_GT(id, 0) << err;
    kt::JobStatus s = a.app->WaitJob("kv", id);
    EXPECT_EQ(8, s.state) << s.reasons << " " << s.message;  // aborted
    EXPECT_NE(std::string::npos, s.reasons.find(c.reason)) << s.reasons;
    EXPECT_NE(std::string::npos, s.message.find(c.message)) << s.message << "\n" << a.app->log();
  }
  c.repair(a);
  // Whatever the failed job sent (PAPPL opens the device before the document is read).
  size_t before = c.refused ? 0 : a.printer.WaitForStreams(1, 30).size();
  ASSERT_NO_FATAL_FAILURE(ExpectNextJobPrints(a, before));
}

INSTANTIATE_TEST_SUITE_P(Cases, PrinterAppFaults, ::testing::ValuesIn(kFaults),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(PrinterAppFaultsCancel, CancelMidPageStopsTheFilter) {
  BreakableApp a;
  ASSERT_TRUE(a.Ready()) << a.app->log();
  std::string pdf = kt::MakePdf(a.dir.file("big.pdf"), 4, 595, 842);
  int id = a.app->Submit("kv", pdf, "media=iso_a4_210x297mm print-quality=5");
  ASSERT_GT(id, 0);
  // Cancel once the filter runs and reports its first settings.
  for (int i = 0; i < 3000 && a.app->log().find("Filter options:") == std::string::npos; ++i)
    usleep(10000);
  ASSERT_NE(std::string::npos, a.app->log().find("Filter options:")) << a.app->log();
  kt::PrinterApp::Result r = a.app->Run({"cancel", "-d", "kv", "-j", std::to_string(id)});
  EXPECT_EQ(0, r.status) << r.err;
  kt::JobStatus s = a.app->WaitJob("kv", id);
  EXPECT_EQ(7, s.state) << s.reasons << " " << s.message;  // canceled
  EXPECT_NE(std::string::npos, s.reasons.find("job-canceled-by-user")) << s.reasons;
  std::vector<std::string> streams = a.printer.WaitForStreams(1, 60);
  ASSERT_EQ(1u, streams.size());
  // The filter, stopped before its job header, sent no partial page.
  EXPECT_EQ(0u, qx::ParseJob(streams[0]).pages.size());
  ExpectNextJobPrints(a, 1);
}

// A job cancelled the moment it is accepted by an idle printer, usually while its thread
// starts (PAPPL 1.3 then removes its document and still runs it): it ends cancelled (or
// printed, when the cancel came too late) and the application keeps running.
TEST(PrinterAppFaultsCancel, JobCancelledAsItStarts) {
  BreakableApp a;
  ASSERT_TRUE(a.Ready()) << a.app->log();
  const char *kOperation =
      "  GROUP operation-attributes-tag\n"
      "  ATTR charset attributes-charset utf-8\n"
      "  ATTR naturalLanguage attributes-natural-language en\n"
      "  ATTR uri printer-uri $uri\n"
      "  ATTR name requesting-user-name root\n";
  kt::WriteFile(a.dir.file("cancel.test"),
                std::string("{ OPERATION Print-Job\n") + kOperation +
                    "  ATTR mimeMediaType document-format application/pdf FILE $filename\n"
                    "  STATUS successful-ok }\n"
                    "{ OPERATION Cancel-Job\n" +
                    kOperation +
                    "  ATTR integer job-id $job-id\n"
                    "  STATUS successful-ok STATUS client-error-not-possible }\n");
  kt::ProcessOptions opt;
  opt.argv = {"/usr/bin/ipptool",       "-t", "-f", a.SmallPdf(), a.app->printerUri("kv"),
              a.dir.file("cancel.test")};
  opt.inheritEnv = true;
  for (int id = 1; id <= 5; ++id) {
    kt::ProcessResult r = kt::RunProcess(opt);
    ASSERT_EQ(0, r.status) << r.out << r.err << "\n" << a.app->log();
    kt::JobStatus s = a.app->WaitJob("kv", id);
    ASSERT_TRUE(s.state == 7 || s.state == 9)
        << "job " << id << ": " << s.state << " " << s.reasons << " " << s.message << "\n"
        << a.app->log();
  }
  EXPECT_TRUE(a.app->running()) << a.app->log();
}

TEST(PrinterAppFaultsUnreachable, JobWaitsForThePrinterAndThenPrints) {
  kt::TempDir dir("kvunreach");
  int port = kt::FreePort();
  kt::PrinterApp app;
  ASSERT_TRUE(app.ok()) << app.log();
  ASSERT_TRUE(app.AddPrinter("kv", "kavren_tx460w", "socket://127.0.0.1:" + std::to_string(port)));
  std::string pdf = kt::MakePdf(dir.file("doc.pdf"), 1, 297, 420);
  int id = app.Submit("kv", pdf, kSmall);
  ASSERT_GT(id, 0);
  int state = 0;
  for (int i = 0; i < 600 && (state = app.PrinterState("kv")) != 5; ++i) usleep(50000);
  EXPECT_EQ(5, state) << "printer not stopped while unreachable\n" << app.log();  // stopped
  EXPECT_FALSE(app.Job("kv", id).finished());
  kt::SocketPrinter printer(dir.path(), port);  // the printer comes back
  ASSERT_EQ(port, printer.port());
  kt::JobStatus s = app.WaitJob("kv", id);
  EXPECT_EQ(9, s.state) << s.reasons << " " << s.message;
  EXPECT_EQ(1u, printer.WaitForStreams(1).size());
}

}  // namespace
