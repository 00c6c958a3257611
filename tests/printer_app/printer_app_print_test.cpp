// SPDX-License-Identifier: Apache-2.0
// The printer application printing through real clients (its own submit command, ipptool and
// a private cupsd's driverless queue) to a socket printer of the test: every captured printer
// stream, decoded, equals what rastertoqx makes from the same raster and options run directly.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app_harness.h"
#include "document_fixtures.h"
#include "process.h"
#include "qx_stream.h"
#include "raster_writer.h"

namespace {

// The application with a capturing filter and a socket printer "kv" (a TX460W).
struct CapturingApp {
  kt::TempDir cap{"kvcap"};
  std::string filter = kt::WriteCapturingFilter(cap.path(), kt::AppFilterPath());
  kt::SocketPrinter printer{cap.path()};
  kt::PrinterApp app{{{"KAVREN_FILTER", filter}}};
  bool Ready() {
    return app.ok() && printer.port() && app.AddPrinter("kv", "kavren_tx460w", printer.uri());
  }
};

// Waits for the job and its stream, checks the stream against the filter run directly, and
// returns the captured job (options in args[4]) and the parsed stream.
void ExpectSameAsFilter(CapturingApp &a, int jobId, kt::CapturedJob *captured, qx::Job *parsed) {
  ASSERT_GT(jobId, 0);
  kt::JobStatus s = a.app.WaitJob("kv", jobId);
  ASSERT_EQ(9, s.state) << s.reasons << " " << s.message << "\n" << a.app.log();
  std::vector<std::string> streams = a.printer.WaitForStreams(1);
  ASSERT_EQ(1u, streams.size());
  *captured = kt::ReadCapturedJob(a.cap.path(), jobId);
  ASSERT_EQ(5u, captured->args.size());
  std::string err;
  std::string direct = kt::RunFilterDirectly(*captured, &err);
  ASSERT_FALSE(direct.empty()) << err;
  EXPECT_EQ("", kt::CompareDecodedStreams(streams[0], direct));
  *parsed = qx::ParseJob(streams[0]);
  ASSERT_TRUE(parsed->ok) << parsed->error;
}

bool Has(const std::string &options, const std::string &item) {
  return (" " + options + " ").find(" " + item + " ") != std::string::npos;
}

TEST(PrinterAppPrint, SubmitTwoPageColourPdf) {
  CapturingApp a;
  ASSERT_TRUE(a.Ready()) << a.app.log();
  std::string pdf = kt::MakePdf(a.cap.file("doc.pdf"), 2, 297, 420);
  int id = a.app.Submit("kv", pdf, "media=iso_a6_105x148mm");
  kt::CapturedJob c;
  qx::Job job;
  ASSERT_NO_FATAL_FAILURE(ExpectSameAsFilter(a, id, &c, &job));
  EXPECT_TRUE(Has(c.args[4], "PageSize=A6")) << c.args[4];
  EXPECT_TRUE(Has(c.args[4], "ColorModel=RGB")) << c.args[4];
  ASSERT_EQ(2u, job.pages.size());
  for (const auto &p : job.pages) {
    EXPECT_EQ(4, p.start.u8(qx::sp::kPaperCode));  // A6
    EXPECT_EQ(4u, p.planes.size());
  }
  EXPECT_EQ(2, a.app.Job("kv", id).impressions);
}

TEST(PrinterAppPrint, SubmitGreyJpegPrintsGrey) {
  CapturingApp a;
  ASSERT_TRUE(a.Ready()) << a.app.log();
  std::string jpg = kt::MakeGreyJpeg(a.cap.file("grey.jpg"), 300, 400);
  int id = a.app.Submit("kv", jpg, "media=iso_a6_105x148mm");
  kt::CapturedJob c;
  qx::Job job;
  ASSERT_NO_FATAL_FAILURE(ExpectSameAsFilter(a, id, &c, &job));
  EXPECT_TRUE(Has(c.args[4], "ColorModel=Gray")) << c.args[4];  // print-color-mode auto
  EXPECT_EQ("GRAYSCALE", job.headerValue("@PJL SET RENDERMODE="));
  ASSERT_EQ(1u, job.pages.size());
  EXPECT_EQ(1u, job.pages[0].planes.size());
}

TEST(PrinterAppPrint, IpptoolTwoSidedLongEdgeTwoCollatedCopies) {
  CapturingApp a;
  ASSERT_TRUE(a.Ready()) << a.app.log();
  std::string pdf = kt::MakePdf(a.cap.file("doc.pdf"), 2, 297, 420);
  kt::ProcessOptions opt;
  opt.argv = {"/usr/bin/ipptool",
              "-t",
              "-f",
              pdf,
              "-d",
              "filetype=application/pdf",
              "-d",
              "copies=2",
              "-d",
              "sides=two-sided-long-edge",
              "-d",
              "mdh=separate-documents-collated-copies",
              "-d",
              "media=iso_a6_105x148mm",
              a.app.printerUri("kv"),
              kt::SourceDir() + "/tests/printer_app/print-job.test"};
  opt.inheritEnv = true;
  kt::ProcessResult r = kt::RunProcess(opt);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  kt::CapturedJob c;
  qx::Job job;
  ASSERT_NO_FATAL_FAILURE(ExpectSameAsFilter(a, 1, &c, &job));
  EXPECT_EQ("2", c.args[3]);  // copies
  EXPECT_TRUE(Has(c.args[4], "Duplex=DuplexNoTumble")) << c.args[4];
  EXPECT_TRUE(Has(c.args[4], "Collate=True")) << c.args[4];
  EXPECT_EQ("ON", job.headerValue("@PJL SET DUPLEX="));
}

TEST(PrinterAppPrint, SubmitPwgRasterAndCupsRaster) {
  // PWG raster goes through PAPPL's raster callbacks, CUPS raster straight into the filter
  // with the page size its header carries.
  CapturingApp a;
  ASSERT_TRUE(a.Ready()) << a.app.log();
  std::string pdf = kt::MakePdf(a.cap.file("doc.pdf"), 1, 297, 420);
  ASSERT_FALSE(kt::A6RasterOf(pdf, "pwgraster", 600, a.cap.file("doc.pwg")).empty());
  qx::PageSpec page;
  ASSERT_TRUE(qx::ParsePageSpec("a6,bars,grey", &page, nullptr));
  std::string err;
  ASSERT_TRUE(qx::WriteRasterFile(a.cap.file("page.ras"), {page}, &err)) << err;

  struct Doc {
    std::string file, options, colourModel;
  } docs[] = {{a.cap.file("doc.pwg"), "media=iso_a6_105x148mm", "ColorModel=RGB"},
              {a.cap.file("page.ras"), "", "ColorModel=RGB"}};
  size_t n = 0;
  for (const Doc &d : docs) {
    int id = a.app.Submit("kv", d.file, d.options);
    ASSERT_GT(id, 0) << d.file;
    kt::JobStatus s = a.app.WaitJob("kv", id);
    ASSERT_EQ(9, s.state) << d.file << ": " << s.reasons << " " << s.message << "\n" << a.app.log();
    std::vector<std::string> streams = a.printer.WaitForStreams(++n);
    ASSERT_EQ(n, streams.size());
    kt::CapturedJob c = kt::ReadCapturedJob(a.cap.path(), id);
    ASSERT_EQ(5u, c.args.size());
    EXPECT_TRUE(Has(c.args[4], "PageSize=A6")) << c.args[4];
    std::string direct = kt::RunFilterDirectly(c, &err);
    ASSERT_FALSE(direct.empty()) << err;
    EXPECT_EQ("", kt::CompareDecodedStreams(streams.back(), direct)) << d.file;
    qx::Job job = qx::ParseJob(streams.back());
    ASSERT_EQ(1u, job.pages.size()) << d.file;
    EXPECT_EQ(4, job.pages[0].start.u8(qx::sp::kPaperCode)) << d.file;
  }
  // The CUPS raster page reached the filter as it was written.
  EXPECT_EQ(kt::ReadFile(a.cap.file("page.ras")).size(),
            kt::ReadCapturedJob(a.cap.path(), 2).raster.size());
}

struct SizeCase {
  const char *name;
  const char *options;
  int pdfWidth, pdfLength;
  const char *pageSize;  // expected PageSize choice
  int paperCode;
  int dpi;
};

void PrintTo(const SizeCase &c, std::ostream *os) {
  *os << c.name;
}

class PrinterAppSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PrinterAppSizes, SubmitPrintsAsTheFilterDoes) {
  const SizeCase &t = GetParam();
  CapturingApp a;
  ASSERT_TRUE(a.Ready()) << a.app.log();
  std::string pdf = kt::MakePdf(a.cap.file("doc.pdf"), 1, t.pdfWidth, t.pdfLength);
  int id = a.app.Submit("kv", pdf, t.options);
  kt::CapturedJob c;
  qx::Job job;
  ASSERT_NO_FATAL_FAILURE(ExpectSameAsFilter(a, id, &c, &job));
  EXPECT_TRUE(Has(c.args[4], std::string("PageSize=") + t.pageSize)) << c.args[4];
  // The PPD choice that sets the filter's resolution class, not only the raster's.
  EXPECT_TRUE(Has(c.args[4], t.dpi == 1200 ? "Resolution=1200x1200dpi" : "Resolution=600x600dpi"))
      << c.args[4];
  ASSERT_EQ(1u, job.pages.size());
  EXPECT_EQ(t.paperCode, job.pages[0].start.u8(qx::sp::kPaperCode));
  EXPECT_EQ(t.dpi, job.pages[0].start.u16(qx::sp::kResolution));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterAppSizes,
    ::testing::Values(
        SizeCase{"HighQuality1200dpi", "media=iso_a6_105x148mm print-quality=5", 297, 420, "A6", 4,
                 1200},
        SizeCase{"A4Grey", "media=iso_a4_210x297mm print-color-mode=monochrome", 595, 842, "A4", 2,
                 600},
        SizeCase{"CustomSize",
                 "media=custom_kv_100x150mm media-type=stationery print-color-mode=monochrome", 283,
                 425, "Custom.283x425", 0, 600}),
    [](const auto &info) { return std::string(info.param.name); });

// print-quality chooses the resolution (draft and normal 600 dpi, high 1200 dpi) unless the
// job names its printer-resolution; PDF through Ghostscript, JPEG placed by PAPPL.
TEST(PrinterAppPrint, PrintQualityAndPrinterResolutionChooseTheStreamsResolution) {
  CapturingApp a;
  ASSERT_TRUE(a.Ready()) << a.app.log();
  const std::string pdf = kt::MakePdf(a.cap.file("doc.pdf"), 1, 297, 420);
  const std::string jpg = kt::MakeGreyJpeg(a.cap.file("grey.jpg"), 300, 400);
  struct Case {
    const std::string &file;
    const char *options;
    int dpi;
  } cases[] = {
      {pdf, "", 600},  // the printer's default, normal
      {pdf, "print-quality=3", 600},
      {pdf, "print-quality=4", 600},
      {pdf, "print-quality=5", 1200},
      {pdf, "print-quality=3 printer-resolution=1200dpi", 1200},
      {pdf, "print-quality=5 printer-resolution=600dpi", 600},
      {jpg, "print-quality=4", 600},
      {jpg, "print-quality=5", 1200},
  };
  size_t n = 0;
  for (const Case &c : cases) {
    const std::string what = c.file + " " + c.options;
    int id = a.app.Submit("kv", c.file, std::string("media=iso_a6_105x148mm ") + c.options);
    ASSERT_GT(id, 0) << what;
    kt::JobStatus s = a.app.WaitJob("kv", id);
    ASSERT_EQ(9, s.state) << what << ": " << s.reasons << " " << s.message << "\n" << a.app.log();
    std::vector<std::string> streams = a.printer.WaitForStreams(++n);
    ASSERT_EQ(n, streams.size()) << what;
    qx::Job job = qx::ParseJob(streams.back());
    ASSERT_TRUE(job.ok) << what << ": " << job.error;
    ASSERT_EQ(1u, job.pages.size()) << what;
    EXPECT_EQ(c.dpi, job.pages[0].start.u16(qx::sp::kResolution)) << what;
    EXPECT_EQ(std::to_string(c.dpi), job.headerValue("@PJL SET RESOLUTION=")) << what;
    kt::CapturedJob captured = kt::ReadCapturedJob(a.cap.path(), id);
    ASSERT_EQ(5u, captured.args.size()) << what;
    EXPECT_TRUE(
        Has(captured.args[4], c.dpi == 1200 ? "Resolution=1200x1200dpi" : "Resolution=600x600dpi"))
        << what << ": " << captured.args[4];
  }
}

// Get-Job-Attributes for the job over one connection, again and again, until the job has
// finished (done) or the server no longer answers.
void ReadJobStatusUntilDone(const kt::PrinterApp &app, int jobId, std::atomic<bool> *done) {
  http_t *http = httpConnect2("localhost", app.port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                              30000, nullptr);
  const std::string uri = app.printerUri("kv");
  // A request PAPPL leaves unanswered as the job ends ends this reader, not the test.
  if (http) httpSetTimeout(http, 2.0, nullptr, nullptr);
  while (http && !*done) {
    ipp_t *rq = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddInteger(rq, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
    ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
    ipp_t *rs = cupsDoRequest(http, rq, "/ipp/print/kv");
    if (!rs) break;
    ipp_attribute_t *state = ippFindAttribute(rs, "job-state", IPP_TAG_ENUM);
    if (state && ippGetInteger(state, 0) >= IPP_JSTATE_CANCELED) *done = true;
    ippDelete(rs);
    // Paced, so that PAPPL's accept loop, which needs the system's write lock, still gets in.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  httpClose(http);
}

// Clients reading the job's status the whole time the filter reports its progress: the
// application serves them all and the job prints.
TEST(PrinterAppPrint, JobStatusReadByManyClientsWhilePrinting) {
  CapturingApp a;
  ASSERT_TRUE(a.Ready()) << a.app.log();
  std::string pdf = kt::MakePdf(a.cap.file("doc.pdf"), 1, 283, 425);
  for (int n = 1; n <= 2; ++n) {
    int id = a.app.Submit("kv", pdf,
                          "media=custom_kv_100x150mm media-type=stationery "
                          "print-color-mode=monochrome");
    ASSERT_GT(id, 0);
    std::atomic<bool> done{false};
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
      readers.emplace_back(ReadJobStatusUntilDone, std::cref(a.app), id, &done);
    kt::JobStatus s = a.app.WaitJob("kv", id);
    done = true;
    for (auto &t : readers) t.join();
    ASSERT_EQ(9, s.state) << s.reasons << " " << s.message << "\n" << a.app.log();
    EXPECT_EQ("Printed.", s.message);
  }
  EXPECT_EQ(2u, a.printer.WaitForStreams(2).size());
}

TEST(PrinterAppPrint, CupsDriverlessQueuePrintsPdf) {
  KT_REQUIRE_ROOT();
  CapturingApp a;
  ASSERT_TRUE(a.Ready()) << a.app.log();
  std::string pdf = kt::MakePdf(a.cap.file("doc.pdf"), 2, 297, 420);
  kt::ProcessOptions opt;
  opt.argv = {"/bin/sh",
              kt::SourceDir() + "/tests/printer_app/everywhere-queue.sh",
              kt::SourceDir(),
              a.app.printerUri("kv"),
              pdf,
              "-o",
              "media=A6"};
  opt.inheritEnv = true;
  kt::ProcessResult r = kt::RunProcess(opt);
  ASSERT_EQ(0, r.status) << r.err;
  kt::CapturedJob c;
  qx::Job job;
  ASSERT_NO_FATAL_FAILURE(ExpectSameAsFilter(a, 1, &c, &job));
  EXPECT_TRUE(Has(c.args[4], "PageSize=A6")) << c.args[4];
  EXPECT_EQ(2u, job.pages.size());
}

}  // namespace
