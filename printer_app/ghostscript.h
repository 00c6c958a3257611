// SPDX-License-Identifier: Apache-2.0
// Ghostscript for PDF documents: what is taken as a PDF, the sandbox it runs in (-dSAFER with
// a private, empty temporary folder as the only writable place besides its output), and one
// run of it whose raster output is read with the job's cancellation and a time limit per page.
#ifndef PRINTER_APP_GHOSTSCRIPT_H
#define PRINTER_APP_GHOSTSCRIPT_H

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kpa {

// Real PDFs may carry a few bytes before "%PDF-" (PDF readers look within the first 1024).
constexpr size_t kPdfHeaderWindow = 1024;

// Offset of "%PDF-" in the document's first bytes, or std::string_view::npos when the bytes do
// not start a PDF. A document that starts as PostScript ("%!") is never a PDF, whatever follows.
size_t PdfHeaderOffset(std::string_view head);

// The pages Ghostscript renders: first..last (1-based; last 0 means to the end).
struct PageRange {
  unsigned first = 1, last = 0;
};

// Ghostscript's arguments for a PDF: CUPS raster of widthPt x lengthPt points at dpi, grey
// (cupsColorSpace 18) or RGB (1), 8 bits, on standard output; only the pages of range.
std::vector<std::string> GhostscriptArgs(const std::string &gs, const std::string &pdf, int widthPt,
                                         int lengthPt, int dpi, bool grey, PageRange range = {});
// Its whole environment: a fixed PATH and tmpDir as its temporary folder (Ghostscript's SAFER
// mode lets a document write there, so it must be private to the job).
std::vector<std::string> GhostscriptEnvironment(const std::string &tmpDir);

// Why Ghostscript failed, from its standard error: its first "Error" line (without the
// "****" decoration), else the last line that is not the cups device's INFO/DEBUG chatter.
std::string GhostscriptReason(std::string_view stderrText);

// A folder made for one job under parent (mode 0700) and removed with everything in it.
class PrivateDir {
 public:
  explicit PrivateDir(const std::string &parent);
  ~PrivateDir();
  PrivateDir(const PrivateDir &) = delete;
  PrivateDir &operator=(const PrivateDir &) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

// How reading a converter's output ended early.
enum class ConverterStop { None, Canceled, TimedOut };

// One run of a document converter (Ghostscript, texttopdf) in its own process group, its
// standard output read with the job's cancellation and a time limit per page.
class ConverterRun {
 public:
  using Clock = std::chrono::steady_clock;
  // canceled is asked while waiting for output; pageLimit bounds the time spent waiting for
  // one page's output.
  ConverterRun(std::function<bool()> canceled, std::chrono::milliseconds pageLimit)
      : canceled_(std::move(canceled)), pageLimit_(pageLimit) {}
  ~ConverterRun();  // kills and reaps a process still running
  ConverterRun(const ConverterRun &) = delete;
  ConverterRun &operator=(const ConverterRun &) = delete;

  // Starts it with standard input /dev/null; false with error() when it cannot be started.
  bool Start(const std::vector<std::string> &args, const std::vector<std::string> &env);
  // Reads up to size bytes of its output, serving its standard error meanwhile: > 0 bytes
  // read, 0 at the end, -1 when cancelled, timed out or failed (the process is then killed).
  ssize_t Read(unsigned char *data, size_t size);
  // Starts the clock of a new page (a converter that is never told has one page).
  void PageStarted() { waited_ = Clock::duration::zero(); }
  // Kills the process group and reaps; true when it exited with status 0.
  bool Finish(bool kill);

  ConverterStop stop() const { return stop_; }
  const std::string &error() const { return error_; }
  // The tail of its standard error (bounded).
  const std::string &stderrText() const { return stderr_; }

 private:
  void Kill();
  void DrainStderr();
  std::function<bool()> canceled_;
  std::chrono::milliseconds pageLimit_;
  Clock::duration waited_ = Clock::duration::zero();
  pid_t pid_ = -1;
  int out_ = -1, err_ = -1;
  ConverterStop stop_ = ConverterStop::None;
  std::string error_, stderr_;
};

}  // namespace kpa

#endif
