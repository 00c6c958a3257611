// SPDX-License-Identifier: Apache-2.0
// A few minutes of mixed use (ctest -L soak): 50 jobs of every document type, a quarter of
// them cut or hostile, across 4 printers while 8 clients poll and another cancels jobs at
// random. Every accepted good job prints a decodable stream, every bad one ends aborted with
// a reason (or is refused), the server answers throughout and the spool is empty afterwards.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "app_harness.h"
#include "document_fixtures.h"
#include "process.h"
#include "qx_stream.h"
#include "raster_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPrinters = 4, kJobs = 50, kPollers = 8;
constexpr const char *kSmall = "media=iso_a6_105x148mm print-color-mode=monochrome";

// The first half of a file, under a new name with the same extension.
std::string Cut(const kt::TempDir &dir, const std::string &file) {
  std::string data = kt::ReadFile(file);
  std::string out = dir.file("cut-" + fs::path(file).filename().string());
  kt::WriteFile(out, data.substr(0, data.size() / 2));
  return out;
}

// A real JPEG whose frame header claims 30000 x 30000 pixels.
std::string HugeJpeg(const kt::TempDir &dir, const std::string &jpeg) {
  kt::WriteFile(dir.file("huge.jpg"), kt::JpegClaiming(kt::ReadFile(jpeg), 30000, 30000, false));
  return dir.file("huge.jpg");
}

// A cut PDF that Ghostscript repairs prints the pages it recovers, as under CUPS: listed on
// the test's output, not failed.
const std::set<std::string> kPrintedWhenCut = {"cut-two.pdf"};

struct Doc {
  std::string file;
  bool good;
};

struct Submitted {
  int printer, id;
  bool good;
  std::string file;
};

enum class PollResult { Answered, NotConnected, NotAnswered };

// Get-Printer-Attributes on a connection of its own: connected within 30 s, answered within 60.
PollResult Poll(const kt::PrinterApp &app, const std::string &printer) {
  http_t *http = httpConnect2("localhost", app.port(), nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1,
                              30000, nullptr);
  if (!http) return PollResult::NotConnected;
  httpSetTimeout(http, 60, nullptr, nullptr);
  ipp_t *rq = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  const std::string uri = app.printerUri(printer);
  ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "printer-state");
  ipp_t *rs = cupsDoRequest(http, rq, ("/ipp/print/" + printer).c_str());
  const bool answered = rs && ippFindAttribute(rs, "printer-state", IPP_TAG_ENUM);
  ippDelete(rs);
  httpClose(http);
  return answered ? PollResult::Answered : PollResult::NotAnswered;
}

// Every plane of every job in the streams decodes; returns the number of whole jobs.
size_t DecodableJobs(const std::vector<std::string> &streams, std::string *problem) {
  size_t whole = 0;
  for (const std::string &s : streams)
    for (const qx::Job &j : qx::ParseJobs(s)) {
      if (!j.ok) continue;
      bool planesOk = true;
      for (const qx::Page &p : j.pages)
        for (const std::string &plane : p.planes) {
          qx::Bitmap b;
          std::string e;
          if (!qx::DecodeJbig(plane, &b, &e)) {
            planesOk = false;
            *problem = e;
          }
        }
      whole += planesOk;
    }
  return whole;
}

TEST(PrinterAppSoak, MixedJobsAcrossPrintersWithPollersAndCancels) {
  kt::TempDir dir("kvsoak");
  std::vector<std::unique_ptr<kt::SocketPrinter>> printers;
  for (int p = 0; p < kPrinters; ++p) {
    fs::create_directory(dir.file("p" + std::to_string(p)));
    printers.push_back(std::make_unique<kt::SocketPrinter>(dir.file("p" + std::to_string(p))));
  }
  kt::PrinterApp app({}, {"log-level=info"});
  ASSERT_TRUE(app.ok()) << app.log();
  for (int p = 0; p < kPrinters; ++p)
    ASSERT_TRUE(app.AddPrinter("kv" + std::to_string(p), "kavren_tx460w", printers[p]->uri()));

  const std::string pdf1 = kt::MakePdf(dir.file("one.pdf"), 1, 297, 420);
  const std::string pdf2 = kt::MakePdf(dir.file("two.pdf"), 2, 297, 420);
  const std::string jpeg = kt::MakeGreyJpeg(dir.file("grey.jpg"), 300, 400);
  const std::string pwg = kt::A6RasterOf(pdf1, "pwgraster", 300, dir.file("page.pwg"));
  const std::string urf = kt::A6RasterOf(pdf1, "urf", 300, dir.file("page.urf"));
  qx::PageSpec page;
  ASSERT_TRUE(qx::ParsePageSpec("a6,bars,grey", &page, nullptr));
  std::string err;
  ASSERT_TRUE(qx::WriteRasterFile(dir.file("page.ras"), {page}, &err)) << err;
  const std::string ras = dir.file("page.ras");
  kt::WriteFile(dir.file("notes.txt"), "plain text\n");
  kt::WriteFile(dir.file("blob.bin"), std::string("\x00\x01\x02\xfe\xff binary", 12));
  kt::WriteFile(dir.file("bad.pdf"), "%PDF-1.4\n1 0 obj << /Type /Catalog >>\ngarbage\n");
  const std::vector<Doc> good = {{pdf1, true},
                                 {pdf2, true},
                                 {jpeg, true},
                                 {pwg, true},
                                 {urf, true},
                                 {ras, true},
                                 {dir.file("notes.txt"), true}};
  const std::vector<Doc> bad = {{Cut(dir, pdf2), false}, {dir.file("bad.pdf"), false},
                                {Cut(dir, jpeg), false}, {HugeJpeg(dir, jpeg), false},
                                {Cut(dir, pwg), false},  {Cut(dir, urf), false},
                                {Cut(dir, ras), false},  {dir.file("blob.bin"), false}};

  std::atomic<bool> done{false};
  std::atomic<int> polls{0}, unanswered{0}, unconnected{0};
  std::mutex pollMutex;
  std::string pollErrors;  // the last failed poll
  std::vector<std::thread> pollers;
  for (int i = 0; i < kPollers; ++i)
    pollers.emplace_back([&, i] {
      for (int n = 0; !done; ++n) {
        const std::string printer = "kv" + std::to_string((i + n) % kPrinters);
        app.Job(printer, 1 + n % 12);
        ++polls;
        const auto start = std::chrono::steady_clock::now();
        const PollResult r = Poll(app, printer);
        if (r == PollResult::Answered) {
          usleep(20000);
          continue;
        }
        ++(r == PollResult::NotConnected ? unconnected : unanswered);
        std::lock_guard<std::mutex> lock(pollMutex);
        pollErrors =
            std::string(r == PollResult::NotConnected ? "no connection" : "no answer") + " after " +
            std::to_string(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()) +
            " s";
      }
    });

  std::mutex mutex;
  std::vector<Submitted> accepted;
  std::vector<std::string> refusedGood, refusedBadWithoutReason;
  std::vector<std::thread> submitters;
  for (int p = 0; p < kPrinters; ++p)
    submitters.emplace_back([&, p] {
      for (int n = p; n < kJobs; n += kPrinters) {
        const bool isBad = n % 4 == 3;
        const Doc &d = isBad ? bad[static_cast<size_t>(n / 4) % bad.size()]
                             : good[static_cast<size_t>(n) % good.size()];
        std::string out;
        int id = app.Submit("kv" + std::to_string(p), d.file, kSmall, &out);
        std::lock_guard<std::mutex> lock(mutex);
        if (id > 0)
          accepted.push_back({p, id, d.good, d.file});
        else if (d.good && out.find("another job") == std::string::npos)
          refusedGood.push_back(d.file + ": " + out);  // only a busy raster printer may refuse
        else if (!d.good && out.empty())
          refusedBadWithoutReason.push_back(d.file);
      }
    });
  std::thread canceller([&] {
    std::mt19937 random(12345);
    for (int n = 0; !done && n < 8; ++n) {
      usleep(500000 + random() % 1000000);
      Submitted s;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (accepted.empty()) continue;
        s = accepted[random() % accepted.size()];
      }
      app.Run({"cancel", "-d", "kv" + std::to_string(s.printer), "-j", std::to_string(s.id)});
    }
  });
  for (auto &t : submitters) t.join();
  canceller.join();

  std::vector<size_t> completed(kPrinters, 0);
  for (const Submitted &s : accepted) {
    kt::JobStatus j = app.WaitJob("kv" + std::to_string(s.printer), s.id, 300);
    const std::string what = s.file + " on kv" + std::to_string(s.printer) + ": job " +
                             std::to_string(s.id) + " state " + std::to_string(j.state) + " " +
                             j.reasons + " " + j.message;
    // Cancelled; PAPPL 1.3.1 aborts a raster job cancelled as its stream starts.
    if (j.state == 7 || (j.state == 8 && j.message == "Job canceled.")) continue;
    if (!s.good && j.state == 9 && kPrintedWhenCut.count(fs::path(s.file).filename().string())) {
      std::cout << "KNOWN: " << what << "\n";
      continue;
    }
    if (s.good) {
      EXPECT_EQ(9, j.state) << what;
      completed[static_cast<size_t>(s.printer)] += j.state == 9;
    } else {
      EXPECT_EQ(8, j.state) << what;
      EXPECT_FALSE(j.reasons.empty() || j.reasons == "none" || j.message.empty()) << what;
    }
  }
  done = true;
  for (auto &t : pollers) t.join();
  EXPECT_TRUE(refusedGood.empty()) << refusedGood.front();
  EXPECT_TRUE(refusedBadWithoutReason.empty()) << refusedBadWithoutReason.front();
  EXPECT_EQ(0, unanswered.load()) << "of " << polls.load() << " polls; last: " << pollErrors << "\n"
                                  << app.log();
  EXPECT_TRUE(app.running()) << app.log();

  for (int p = 0; p < kPrinters; ++p) {
    // The device closes once the printer's queue is empty, ending its last connection.
    const size_t want = completed[static_cast<size_t>(p)];
    size_t whole = 0;
    std::string problem;
    for (int wait = 0;
         wait < 100 &&
         (whole = DecodableJobs(printers[p]->WaitForStreams(printers[p]->streams(), 1), &problem)) <
             want;
         ++wait)
      usleep(100000);
    EXPECT_GE(whole, want) << "kv" << p << ": " << problem;
  }
  std::vector<std::string> left;
  for (const auto &e : fs::directory_iterator(app.dir() + "/spool"))
    left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << left.size() << " files left in the spool, " << left.front();
  RecordProperty("accepted", static_cast<int>(accepted.size()));
  RecordProperty("polls", polls.load());
  // A connection the test could not make in 30 s says more about the test process (a
  // sanitizer build stalls its threads while it forks a client) than about the server.
  if (unconnected) std::cout << "NOTE: " << unconnected << " polls could not connect.\n";
}

}  // namespace
