// SPDX-License-Identifier: Apache-2.0
// Hostile and broken documents through the real server: each ends its job with a clear
// reason, nothing outside the job is touched, the server keeps running and the next job prints.
#include <arpa/inet.h>
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app_harness.h"
#include "document_fixtures.h"
#include "process.h"
#include "qx_stream.h"

namespace {

namespace fs = std::filesystem;

constexpr const char *kSmall = "media=iso_a6_105x148mm print-color-mode=monochrome";

struct Printed {
  ipp_status_t status = IPP_STATUS_ERROR_INTERNAL;
  int jobId = 0;
};

// Print-Job with the document in the given format (A6, grey, unless the pages carry their
// own size) and the job's page ranges.
Printed PrintJob(const kt::PrinterApp &app, const std::string &file, const char *format,
                 const std::vector<std::pair<int, int>> &pageRanges = {}, bool jobMedia = true) {
  Printed p;
  http_t *http = httpConnect2("localhost", app.port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                              30000, nullptr);
  if (!http) return p;
  ipp_t *rq = ippNewRequest(IPP_OP_PRINT_JOB);
  std::string uri = app.printerUri("kv");
  ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
  ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
  if (jobMedia)
    ippAddString(rq, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, "iso_a6_105x148mm");
  ippAddString(rq, IPP_TAG_JOB, IPP_TAG_KEYWORD, "print-color-mode", nullptr, "monochrome");
  for (auto [lower, upper] : pageRanges) ippAddRange(rq, IPP_TAG_JOB, "page-ranges", lower, upper);
  ipp_t *rs = cupsDoFileRequest(http, rq, "/ipp/print/kv", file.c_str());
  p.status = cupsLastError();
  if (ipp_attribute_t *a = rs ? ippFindAttribute(rs, "job-id", IPP_TAG_INTEGER) : nullptr)
    p.jobId = ippGetInteger(a, 0);
  ippDelete(rs);
  httpClose(http);
  return p;
}

struct DocumentApp {
  kt::TempDir dir{"kvdoc"};
  kt::SocketPrinter printer{dir.path()};
  std::unique_ptr<kt::PrinterApp> app;

  explicit DocumentApp(const std::map<std::string, std::string> &env = {})
      : app(std::make_unique<kt::PrinterApp>(env)) {}
  bool Ready() { return app->ok() && app->AddPrinter("kv", "kavren_tx460w", printer.uri()); }
  std::string SmallPdf() { return kt::MakePdf(dir.file("good.pdf"), 1, 297, 420); }

  // The next job prints one whole page; earlier is the number of jobs that reached the
  // printer before (PAPPL opens the device before a document is read).
  void ExpectNextJobPrints(size_t earlier) {
    const size_t before = printer.WaitForStreams(earlier, 60).size();
    ASSERT_EQ(earlier, before);
    int id = app->Submit("kv", SmallPdf(), kSmall);
    ASSERT_GT(id, 0) << app->log();
    kt::JobStatus s = app->WaitJob("kv", id, 120);
    EXPECT_EQ(9, s.state) << s.reasons << " " << s.message << "\n" << app->log();
    std::vector<std::string> streams = printer.WaitForStreams(before + 1, 60);
    ASSERT_EQ(before + 1, streams.size());
    EXPECT_EQ(1u, qx::ParseJob(streams.back()).pages.size());
  }
};

// The processes the server started that are still there (Ghostscript, the filter).
std::vector<std::string> ChildrenOf(int pid) {
  std::vector<std::string> out;
  for (const auto &e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    int ppid = 0;
    char state;
    if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == pid &&
        state != 'Z')
      out.push_back(line.substr(0, close + 1));
  }
  return out;
}

// The children of the server other than copies of itself (it saves its state in a fork).
std::vector<std::string> ProgramsStartedBy(int pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  std::vector<std::string> out = ChildrenOf(pid);
  std::erase_if(out, [&](const std::string &child) { return child.ends_with("(" + name + ")"); });
  return out;
}

int ServerPid(const kt::PrinterApp &app) {
  // The server whose command line names the test's spool.
  for (const auto &e : fs::directory_iterator("/proc")) {
    std::string cmd = kt::ReadFile((e.path() / "cmdline").string());
    if (cmd.find("kavren-printer-app") != std::string::npos &&
        cmd.find(app.dir() + "/spool") != std::string::npos)
      return std::atoi(e.path().filename().c_str());
  }
  return 0;
}

struct HostileCase {
  const char *name;
  std::string (*make)(const std::string &dir);  // writes the document, returns its path
  const char *format;
  const char *reason;
  const char *message;
  bool jobMedia = true;  // false: the document's pages give the size
};

void PrintTo(const HostileCase &c, std::ostream *os) {
  *os << c.name;
}

std::string Write(const std::string &dir, const char *name, const std::string &bytes) {
  kt::WriteFile(dir + "/" + name, bytes);
  return dir + "/" + name;
}

// Written by the PostScript below when Ghostscript runs it: in the system's temporary folder,
// Ghostscript's own when its environment names none.
std::string TmpProbe() {
  return std::string(P_tmpdir) + "/kavren-doc-probe-" + std::to_string(getpid());
}

const HostileCase kHostile[] = {
    {"PostScriptSentAsPdf",
     [](const std::string &d) {
       return Write(
           d, "probe.pdf",
           "%!PS\n(" + TmpProbe() +
               ") (w) file dup (written) writestring closefile\n"
               "/Helvetica findfont 20 scalefont setfont 20 20 moveto (ps) show showpage\n");
     },
     "application/pdf", "document-format-error", "not a PDF"},
    {"CorruptPdf",
     [](const std::string &d) {
       return Write(d, "bad.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog >>\ngarbage\n");
     },
     "application/pdf", "document-format-error", "could not be read: Error: Couldn't initialise"},
    {"PngCutInHalf",
     [](const std::string &d) {
       std::string png = kt::ColourPng(d, 300, 200);
       return Write(d, "cut.png", png.substr(0, png.size() / 2));
     },
     "image/png", "document-format-error", "PNG image could not be read"},
    {"PngOf100000x100000Pixels",
     [](const std::string &d) {
       return Write(d, "huge.png", kt::PngClaiming(kt::ColourPng(d, 30, 20), 100000, 100000));
     },
     "image/png", "document-unprintable-error", "too large"},
    {"JpegSentAsPng",
     [](const std::string &d) { return Write(d, "photo.png", kt::ColourJpeg(d, 30, 20)); },
     "image/png", "document-format-error", "PNG image could not be read"},
    {"JpegCutInHalf",
     [](const std::string &d) {
       // Cut halfway through the scan, after the tables and the frame.
       std::string jpeg = kt::ColourJpeg(d, 300, 200);
       const size_t scan = jpeg.find("\xff\xda");
       return Write(d, "cut.jpg", jpeg.substr(0, scan + (jpeg.size() - scan) / 2));
     },
     "image/jpeg", "document-format-error", "Premature end of JPEG file"},
    {"JpegOf30000x30000PixelsWithFillByte",
     [](const std::string &d) {
       return Write(d, "fill.jpg", kt::JpegClaiming(kt::ColourJpeg(d, 30, 20), 30000, 30000, true));
     },
     "image/jpeg", "document-unprintable-error", "too large"},
    {"JpegOf65500x65500PixelsWithFillByte",
     [](const std::string &d) {
       return Write(d, "fill.jpg", kt::JpegClaiming(kt::ColourJpeg(d, 30, 20), 65500, 65500, true));
     },
     "image/jpeg", "document-unprintable-error", "too large"},
    {"RasterPageSizeBeyondInt",
     [](const std::string &d) {
       return Write(d, "big.ras", kt::CupsRasterPage(kt::GreyHeader(16, 16, 60873709, 60873709)));
     },
     "application/vnd.cups-raster", "document-unprintable-error", "is not supported", false},
};

class PrinterAppHostileDocuments : public ::testing::TestWithParam<HostileCase> {};

TEST_P(PrinterAppHostileDocuments, JobEndsWithItsReasonAndTheNextJobPrints) {
  const HostileCase &c = GetParam();
  fs::remove(TmpProbe());
  DocumentApp a;
  ASSERT_TRUE(a.Ready()) << a.app->log();
  Printed p = PrintJob(*a.app, c.make(a.dir.path()), c.format, {}, c.jobMedia);
  ASSERT_EQ(IPP_STATUS_OK, p.status) << cupsLastErrorString();
  // Generous: before the fixes some of these looped for ever.
  kt::JobStatus s = a.app->WaitJob("kv", p.jobId, 90);
  EXPECT_EQ(8, s.state) << s.reasons << " " << s.message << "\n" << a.app->log();  // aborted
  EXPECT_NE(std::string::npos, s.reasons.find(c.reason)) << s.reasons;
  EXPECT_NE(std::string::npos, s.message.find(c.message)) << s.message;
  EXPECT_FALSE(fs::exists(TmpProbe())) << "the document wrote " << TmpProbe();
  fs::remove(TmpProbe());
  ASSERT_TRUE(a.app->running()) << a.app->log();
  ASSERT_NO_FATAL_FAILURE(a.ExpectNextJobPrints(1));
}

INSTANTIATE_TEST_SUITE_P(Cases, PrinterAppHostileDocuments, ::testing::ValuesIn(kHostile),
                         [](const auto &info) { return std::string(info.param.name); });

// Full-page fills of the slow PDF: Ghostscript needs minutes for its page (A6, grey).
constexpr int kSlowFills = 2000000;

// Ghostscript busy with a page for minutes: Cancel-Job ends it at once, the next job prints.
TEST(PrinterAppSlowDocuments, CancelEndsGhostscript) {
  DocumentApp a;
  ASSERT_TRUE(a.Ready()) << a.app->log();
  Printed p = PrintJob(*a.app, kt::SlowPdf(a.dir.file("slow.pdf"), kSlowFills), "application/pdf");
  ASSERT_EQ(IPP_STATUS_OK, p.status) << cupsLastErrorString();
  for (int i = 0; i < 3000 && a.app->log().find("Rendering the PDF") == std::string::npos; ++i)
    usleep(10000);
  ASSERT_NE(std::string::npos, a.app->log().find("Rendering the PDF")) << a.app->log();
  const int server = ServerPid(*a.app);
  ASSERT_GT(server, 0);
  EXPECT_FALSE(ChildrenOf(server).empty());
  kt::PrinterApp::Result r = a.app->Run({"cancel", "-d", "kv", "-j", std::to_string(p.jobId)});
  EXPECT_EQ(0, r.status) << r.err;
  kt::JobStatus s = a.app->WaitJob("kv", p.jobId, 60);
  EXPECT_EQ(7, s.state) << s.reasons << " " << s.message << "\n" << a.app->log();  // canceled
  const std::vector<std::string> left = ProgramsStartedBy(server);
  EXPECT_TRUE(left.empty()) << left.front();
  ASSERT_NO_FATAL_FAILURE(a.ExpectNextJobPrints(1));
}

// Ghostscript does not outlive the server, whichever way the server ends.
TEST(PrinterAppSlowDocuments, GhostscriptEndsWithTheServer) {
  DocumentApp a;
  ASSERT_TRUE(a.Ready()) << a.app->log();
  Printed p = PrintJob(*a.app, kt::SlowPdf(a.dir.file("slow.pdf"), kSlowFills), "application/pdf");
  ASSERT_EQ(IPP_STATUS_OK, p.status) << cupsLastErrorString();
  for (int i = 0; i < 3000 && a.app->log().find("Rendering the PDF") == std::string::npos; ++i)
    usleep(10000);
  const int server = ServerPid(*a.app);
  std::vector<int> gs;
  for (const std::string &child : ChildrenOf(server))
    if (child.find("(gs)") != std::string::npos) gs.push_back(std::atoi(child.c_str()));
  ASSERT_EQ(1u, gs.size()) << a.app->log();
  a.app.reset();  // SIGTERM, then SIGKILL when it has not ended after 5 s
  bool gone = false;
  for (int i = 0; i < 100 && !(gone = !fs::exists("/proc/" + std::to_string(gs[0]))); ++i)
    usleep(100000);
  if (!gone) kill(gs[0], SIGKILL);
  EXPECT_TRUE(gone) << "Ghostscript " << gs[0] << " outlived the server";
}

// A page that takes longer than the limit ends its job with the reason.
TEST(PrinterAppSlowDocuments, PageTimeLimitAbortsTheJob) {
  DocumentApp a(std::map<std::string, std::string>{{"KAVREN_PAGE_TIME_LIMIT", "3"}});
  ASSERT_TRUE(a.Ready()) << a.app->log();
  Printed p = PrintJob(*a.app, kt::SlowPdf(a.dir.file("slow.pdf"), kSlowFills), "application/pdf");
  ASSERT_EQ(IPP_STATUS_OK, p.status) << cupsLastErrorString();
  kt::JobStatus s = a.app->WaitJob("kv", p.jobId, 120);
  EXPECT_EQ(8, s.state) << s.reasons << " " << s.message << "\n" << a.app->log();  // aborted
  EXPECT_NE(std::string::npos, s.message.find("longer than 3 s to render a page")) << s.message;
  ASSERT_NO_FATAL_FAILURE(a.ExpectNextJobPrints(1));
}

// Formats the application cannot print are refused at Print-Job, before anything is spooled.
TEST(PrinterAppFormats, UnprintableFormatsAreRefusedAtPrintJob) {
  DocumentApp a;
  ASSERT_TRUE(a.Ready()) << a.app->log();
  const std::string ps = Write(a.dir.path(), "doc.ps", "%!PS-Adobe-3.0\nshowpage\n");
  const std::string binary = Write(a.dir.path(), "doc.bin", std::string("\0\1\2\3 data", 9));
  struct Case {
    const char *format;
    std::string file;
    const char *message;
  } cases[] = {
      {"application/postscript", ps, "application/postscript is not supported"},
      {"application/octet-stream", ps, "is application/postscript"},
      {"application/octet-stream", binary, "format is not known"},
      {"text/html", Write(a.dir.path(), "doc.html", "<p>x</p>\n"), "text/html is not supported"},
  };
  for (const Case &c : cases) {
    Printed p = PrintJob(*a.app, c.file, c.format);
    EXPECT_EQ(IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED, p.status)
        << c.format << " " << c.file;
    EXPECT_NE(std::string::npos, std::string(cupsLastErrorString()).find(c.message))
        << cupsLastErrorString();
    EXPECT_EQ(0, p.jobId);
  }
  EXPECT_EQ(0, a.app->Job("kv", 1).state) << "a refused document made a job";
  ASSERT_NO_FATAL_FAILURE(a.ExpectNextJobPrints(0));
}

// Plain text prints as CUPS prints it (texttopdf), also when sent as application/octet-stream.
TEST(PrinterAppText, PlainTextPrints) {
  DocumentApp a;
  ASSERT_TRUE(a.Ready()) << a.app->log();
  const std::string text =
      Write(a.dir.path(), "notes.txt", "Plain text, gr\xc3\xbc\xc3\x9f.\n\fpage 2\n");
  size_t n = 0;
  for (const char *format : {"text/plain", "application/octet-stream"}) {
    Printed p = PrintJob(*a.app, text, format);
    ASSERT_EQ(IPP_STATUS_OK, p.status) << cupsLastErrorString();
    kt::JobStatus s = a.app->WaitJob("kv", p.jobId);
    EXPECT_EQ(9, s.state) << format << ": " << s.reasons << " " << s.message << "\n"
                          << a.app->log();
    std::vector<std::string> streams = a.printer.WaitForStreams(++n);
    ASSERT_EQ(n, streams.size());
    EXPECT_EQ(2u, qx::ParseJob(streams.back()).pages.size()) << format;
  }
}

// Images the application decodes itself print one page each.
TEST(PrinterAppImages, PngAndJpegPrint) {
  DocumentApp a;
  ASSERT_TRUE(a.Ready()) << a.app->log();
  const std::string jpeg = kt::ColourJpeg(a.dir.path(), 300, 200);
  struct Case {
    const char *name, *format;
    std::string file;
  } cases[] = {
      {"PNG", "image/png", Write(a.dir.path(), "image.png", kt::ColourPng(a.dir.path(), 300, 200))},
      {"JPEG with a fill byte before its frame", "image/jpeg",
       Write(a.dir.path(), "fill.jpg", kt::JpegClaiming(jpeg, 300, 200, true))},
  };
  size_t n = 0;
  for (const Case &c : cases) {
    Printed p = PrintJob(*a.app, c.file, c.format);
    ASSERT_EQ(IPP_STATUS_OK, p.status) << cupsLastErrorString();
    kt::JobStatus s = a.app->WaitJob("kv", p.jobId);
    EXPECT_EQ(9, s.state) << c.name << ": " << s.reasons << " " << s.message;
    std::vector<std::string> streams = a.printer.WaitForStreams(++n);
    ASSERT_EQ(n, streams.size());
    EXPECT_EQ(1u, qx::ParseJob(streams.back()).pages.size()) << c.name;
  }
}

TEST(PrinterAppPageRanges, PdfPrintsOnlyTheRange) {
  DocumentApp a;
  ASSERT_TRUE(a.Ready()) << a.app->log();
  const std::string pdf = kt::MakePdf(a.dir.file("three.pdf"), 3, 297, 420);
  struct Case {
    int first, last;
    size_t pages;
  } cases[] = {{2, 2, 1}, {2, 3, 2}, {1, 3, 3}};
  size_t n = 0;
  for (const Case &c : cases) {
    Printed p = PrintJob(*a.app, pdf, "application/pdf", {{c.first, c.last}});
    ASSERT_EQ(IPP_STATUS_OK, p.status) << cupsLastErrorString();
    kt::JobStatus s = a.app->WaitJob("kv", p.jobId);
    EXPECT_EQ(9, s.state) << s.reasons << " " << s.message;
    std::vector<std::string> streams = a.printer.WaitForStreams(++n);
    ASSERT_EQ(n, streams.size());
    EXPECT_EQ(c.pages, qx::ParseJob(streams.back()).pages.size()) << c.first << "-" << c.last;
  }
}

enum class Cut { Closed, Reset, ClosedInAChunk };

// A Print-Job whose upload ends midway: the body (Content-Length, or one chunk) promises
// 10 MB, 1 MB of it is sent, then the connection is closed (or reset).
// The bytes of a Print-Job request for a PDF, without its document.
std::string PrintJobRequest(int port) {
  const std::string uri = "ipp://localhost:" + std::to_string(port) + "/ipp/print/kv";
  ipp_t *rq = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
  ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               "application/pdf");
  struct Sink {
    static ssize_t Write(void *ctx, ipp_uchar_t *data, size_t n) {
      static_cast<std::string *>(ctx)->append(reinterpret_cast<char *>(data), n);
      return static_cast<ssize_t>(n);
    }
  };
  std::string bytes;
  ippSetState(rq, IPP_STATE_IDLE);
  ippWriteIO(&bytes, Sink::Write, 1, nullptr, rq);
  ippDelete(rq);
  return bytes;
}

std::string PostHead(int port, const std::string &framing) {
  return "POST /ipp/print/kv HTTP/1.1\r\nHost: localhost:" + std::to_string(port) +
         "\r\nContent-Type: application/ipp\r\n" + framing + "\r\n";
}

int ConnectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void SendAll(int fd, const std::string &bytes) {
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void CutUpload(int port, Cut cut) {
  constexpr size_t kPromised = 10 << 20, kSent = 1 << 20;
  std::string head;
  if (cut == Cut::ClosedInAChunk) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", kPromised);
    head = PostHead(port, "Transfer-Encoding: chunked\r\n") + size;
  } else {
    head = PostHead(port, "Content-Length: " + std::to_string(kPromised) + "\r\n");
  }
  int fd = ConnectTo(port);
  if (fd < 0) return;
  SendAll(fd, head + PrintJobRequest(port) + "%PDF-1.4\n" + std::string(kSent, 'x'));
  if (cut == Cut::Reset) {
    usleep(50000);  // the server is inside the body when the reset arrives
    linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  }
  close(fd);
}

// True when the server answers a Get-Printer-Attributes within 20 s.
bool Responds(const kt::PrinterApp &app) {
  http_t *http = httpConnect2("localhost", app.port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                              10000, nullptr);
  if (!http) return false;
  httpSetTimeout(http, 20, nullptr, nullptr);
  ipp_t *rq = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  const std::string uri = app.printerUri("kv");
  ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ipp_t *rs = cupsDoRequest(http, rq, "/ipp/print/kv");
  const bool ok = rs && ippGetStatusCode(rs) == IPP_STATUS_OK;
  ippDelete(rs);
  httpClose(http);
  return ok;
}

std::vector<std::string> SpoolFiles(const kt::PrinterApp &app) {
  return kt::ListDir(app.dir() + "/spool");
}

// Uploads cut midway leave nothing in the spool, no document and no job waiting to print one
// (the printer is unreachable, so a job made of half a document would stay), and the server
// keeps answering.
TEST(PrinterAppUploads, CutUploadsLeaveNothingInTheSpool) {
  kt::PrinterApp app;
  ASSERT_TRUE(app.ok()) << app.log();
  ASSERT_TRUE(app.AddPrinter("kv", "kavren_tx460w",
                             "socket://127.0.0.1:" + std::to_string(kt::FreePort())));
  // Closed, closed inside a chunk and reset, many at once (PAPPL's abort of a request
  // deadlocked against its state saving).
  std::vector<std::thread> clients;
  for (int i = 0; i < 30; ++i) clients.emplace_back(CutUpload, app.port(), static_cast<Cut>(i % 3));
  for (auto &c : clients) c.join();
  ASSERT_TRUE(Responds(app)) << "the server hangs\n" << app.log();
  for (int i = 0; i < 300 && app.Job("kv", 30).state == 0; ++i) usleep(100000);
  ASSERT_NE(0, app.Job("kv", 30).state) << app.log();
  std::vector<std::string> left;
  for (int i = 0; i < 300 && !(left = SpoolFiles(app)).empty(); ++i) usleep(100000);
  std::string names;
  for (const auto &f : left) names += f + " ";
  EXPECT_TRUE(left.empty()) << left.size() << " files: " << names;
  for (int id = 1; id <= 30; ++id) {
    kt::JobStatus s = app.Job("kv", id);
    EXPECT_EQ(8, s.state) << "job " << id;  // aborted
  }
  ASSERT_TRUE(app.running()) << app.log();
}

// A chunked document (no declared length) beyond max-document-size is refused as too large
// once it gets there, and not kept.
TEST(PrinterAppUploads, ChunkedDocumentBeyondTheSizeLimitIsRefused) {
  DocumentApp a(std::map<std::string, std::string>{{"KAVREN_MAX_DOCUMENT_SIZE", "1M"}});
  ASSERT_TRUE(a.Ready()) << a.app->log();
  int fd = ConnectTo(a.app->port());
  ASSERT_GE(fd, 0);
  timeval bound{20, 0};  // the server stops reading once the limit is passed
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  std::string upload = PostHead(a.app->port(), "Transfer-Encoding: chunked\r\n");
  const std::string document =
      PrintJobRequest(a.app->port()) + "%PDF-1.4\n" + std::string(3 << 20, 'x');
  for (size_t at = 0; at < document.size(); at += 65536) {
    const std::string chunk = document.substr(at, 65536);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    upload += size + chunk + "\r\n";
  }
  SendAll(fd, upload + "0\r\n\r\n");
  std::string response;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) response.append(buf, static_cast<size_t>(n));
  close(fd);
  // The IPP response follows the HTTP header: version (2 bytes), then the status code.
  size_t body = response.find("\r\n\r\n");
  ASSERT_NE(std::string::npos, body) << response.substr(0, 200);
  ASSERT_GE(response.size(), body + 8);
  const unsigned status = static_cast<unsigned char>(response[body + 6]) << 8 |
                          static_cast<unsigned char>(response[body + 7]);
  EXPECT_EQ(static_cast<unsigned>(IPP_STATUS_ERROR_REQUEST_ENTITY), status);
  std::vector<std::string> left;
  for (int i = 0; i < 300 && !(left = SpoolFiles(*a.app)).empty(); ++i) usleep(100000);
  EXPECT_TRUE(left.empty()) << left.size() << " files, the first " << left.front();
  ASSERT_NO_FATAL_FAILURE(a.ExpectNextJobPrints(0));
}

// A document beyond max-document-size is refused as too large and not kept.
TEST(PrinterAppUploads, DocumentBeyondTheSizeLimitIsRefused) {
  DocumentApp a(std::map<std::string, std::string>{{"KAVREN_MAX_DOCUMENT_SIZE", "1M"}});
  ASSERT_TRUE(a.Ready()) << a.app->log();
  const std::string big =
      Write(a.dir.path(), "big.pdf", "%PDF-1.4\n" + std::string(3 << 20, 'x') + "\n");
  Printed p = PrintJob(*a.app, big, "application/pdf");
  EXPECT_EQ(IPP_STATUS_ERROR_REQUEST_ENTITY, p.status) << cupsLastErrorString();
  std::vector<std::string> left;
  for (int i = 0; i < 300 && !(left = SpoolFiles(*a.app)).empty(); ++i) usleep(100000);
  EXPECT_TRUE(left.empty()) << left.size() << " files, the first " << left.front();
  ASSERT_NO_FATAL_FAILURE(a.ExpectNextJobPrints(0));
}

}  // namespace
