// SPDX-License-Identifier: Apache-2.0
#include "raster_documents.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "app_paths.h"
#include "document_limits.h"
#include "ghostscript.h"
#include "job_options.h"
#include "job_runner.h"

namespace kpa {
namespace {

// Turns a PDF or CUPS raster document into raster pages and relays them to the printer's filter.
// PrintPdf makes a temporary folder and hands over to PrintPdfFile, which runs Ghostscript and
// reads its output as a raster stream; PrintCupsRaster opens the document as such a stream
// directly. Both read the first page header before they start the JobRunner, then RelayPages
// copies page after page. How the relay ended decides between a failure message, a cancel and the
// runner's own result.
struct OptionsDeleter {
  void operator()(pappl_pr_options_t *o) const { papplJobDeletePrintOptions(o); }
};
using OptionsPtr = std::unique_ptr<pappl_pr_options_t, OptionsDeleter>;

// cupsRasterClose frees the stream but leaves a descriptor passed to cupsRasterOpen open, which is
// why Fd closes that one separately.
struct RasterCloser {
  void operator()(cups_raster_t *r) const { cupsRasterClose(r); }
};
using RasterPtr = std::unique_ptr<cups_raster_t, RasterCloser>;

// A readable file descriptor closed on destruction.
struct Fd {
  int fd = -1;
  explicit Fd(int f = -1) : fd(f) {}
  ~Fd() {
    if (fd >= 0) close(fd);
  }
  // A copy would close the same descriptor twice, the second time perhaps one that was opened
  // since.
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
};

// InputFailed means that the source of the pages was at fault, FilterFailed that the runner did
// not take them. Callers blame the document only for InputFailed.
enum class RelayEnd { Done, Canceled, FilterFailed, InputFailed };

// Sends the page whose header is in h and every page after it; pageDone, when given, is told
// of the end of every page. Returns how it ended and the number of pages relayed.
RelayEnd RelayPages(cups_raster_t *in, cups_page_header2_t *h, JobRunner *runner, pappl_job_t *job,
                    unsigned *pages, const std::function<void()> &pageDone = {}) {
  std::vector<unsigned char> band;
  do {
    // This check must come before the band is sized: it keeps bpl above zero for the division
    // below and bounds the memory allocated.
    if (!PageHeaderSane(*h)) return RelayEnd::InputFailed;
    // A cancel can also make the runner fail, so the job is asked before the filter is blamed.
    if (!runner->StartPage(*h))
      return papplJobIsCanceled(job) ? RelayEnd::Canceled : RelayEnd::FilterFailed;
    const unsigned bpl = h->cupsBytesPerLine;
    // The first band is the page's largest, so one buffer serves the whole page. With 4960 bytes
    // per line and 7016 lines a band holds 211 lines: 33 full bands and a last one of 53.
    band.assign(static_cast<size_t>(RelayBandLines(bpl, h->cupsHeight)) * bpl, 0);
    for (unsigned y = 0; y < h->cupsHeight;) {
      if (papplJobIsCanceled(job)) return RelayEnd::Canceled;
      // Whole lines at a time, as libcups reads and writes them; the bytes stay the same.
      const unsigned bytes = RelayBandLines(bpl, h->cupsHeight - y) * bpl;
      if (cupsRasterReadPixels(in, band.data(), bytes) != bytes) return RelayEnd::InputFailed;
      if (!runner->WriteLine(band.data(), bytes))
        return papplJobIsCanceled(job) ? RelayEnd::Canceled : RelayEnd::FilterFailed;
      y += bytes / bpl;
    }
    // Counted only after the last line was relayed, so a page broken off midway is not included.
    ++*pages;
    if (pageDone) pageDone();
  } while (cupsRasterReadHeader2(in, h));
  // The header read returns 0 at the end of the stream but also on a bad header, so Done alone
  // does not prove that the source was complete. PrintPdfFile therefore checks Ghostscript's
  // result too.
  return RelayEnd::Done;
}

// Hundredths of millimetres for a raster page size in points, bounded to what media can be.
int PointsToHundredthsMm(unsigned points) {
  constexpr long kMaxMedia = 10000000;  // 100 m
  // A point is 1/72 inch and an inch is 2540 hundredths, so 595 points give 20990. The bound is
  // applied before the cast, which keeps the value within an int.
  return static_cast<int>(std::min(std::lround(points * 2540.0 / 72.0), kMaxMedia));
}

}  // namespace

unsigned RelayBandLines(unsigned bytesPerLine, unsigned linesLeft) {
  // A line length of 0 counts as one line per band, to avoid dividing by zero.
  const unsigned fit = bytesPerLine > 0 ? kRelayBandBytes / bytesPerLine : 1;
  return std::min(linesLeft, std::max(fit, 1u));
}

bool PageHeaderSane(const cups_page_header2_t &h) {
  // Bits are rounded up to whole bytes, so 1000 pixels of 24 bits need 3000. The product is taken
  // in 64 bits because width times depth can exceed 32. Longer, padded lines are accepted.
  const uint64_t minLine = (static_cast<uint64_t>(h.cupsWidth) * h.cupsBitsPerPixel + 7) / 8;
  return h.cupsWidth > 0 && h.cupsHeight > 0 &&
         (h.cupsBitsPerPixel == 8 || h.cupsBitsPerPixel == 24) && h.cupsBytesPerLine >= minLine &&
         h.cupsBytesPerLine <= kMaxLineBytes &&
         static_cast<uint64_t>(h.cupsBytesPerLine) * h.cupsHeight <= kMaxPageBytes;
}

namespace {

// Read callback for cupsRasterOpenIO; ctx must be the ConverterRun that PrintPdfFile passes with
// it.
ssize_t ReadGhostscript(void *ctx, unsigned char *data, size_t bytes) {
  return static_cast<ConverterRun *>(ctx)->Read(data, bytes);
}

// The document Ghostscript reads: the job's file when it starts with "%PDF-", else a copy from
// its "%PDF-" on in dir; "" with why when the document is not a PDF or cannot be read.
std::string PdfForGhostscript(const char *file, const std::string &dir, std::string *why) {
  Fd in(open(file, O_RDONLY | O_CLOEXEC));
  char head[kPdfHeaderWindow];
  ssize_t n = in.fd >= 0 ? pread(in.fd, head, sizeof head, 0) : -1;
  if (n < 0) {
    *why = std::string("The PDF document could not be read: ") + std::strerror(errno);
    return {};
  }
  size_t at = PdfHeaderOffset(std::string_view(head, static_cast<size_t>(n)));
  if (at == std::string_view::npos) {
    *why = "The document is not a PDF (it does not start with %PDF-).";
    return {};
  }
  if (at == 0) return file;
  std::string copy = dir + "/document.pdf";
  // O_EXCL makes the open fail if the name already exists, and mode 0600 keeps the copy readable
  // by the service user only.
  Fd out(open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  std::vector<char> buf(65536);
  // Copying starts at the header, so whatever precedes it is dropped; pread takes the position
  // explicitly and does not move the descriptor's offset.
  off_t pos = static_cast<off_t>(at);
  bool ok = out.fd >= 0;
  while (ok) {
    ssize_t r = pread(in.fd, buf.data(), buf.size(), pos);
    if (r <= 0) {
      // Zero is the end of the file and means success; a negative result is a read error.
      ok = r == 0;
      break;
    }
    // A short write counts as a failure too, so a truncated copy is never passed on.
    ok = write(out.fd, buf.data(), static_cast<size_t>(r)) == r;
    pos += r;
  }
  if (!ok) {
    *why = std::string("The PDF document could not be copied: ") + std::strerror(errno);
    return {};
  }
  return copy;
}

// The reason for a Ghostscript run that ended early or failed, for the job's message.
std::string PdfFailure(const ConverterRun &gs, std::chrono::seconds pageLimit) {
  if (gs.stop() == ConverterStop::TimedOut)
    return "The PDF document took longer than " + std::to_string(pageLimit.count()) +
           " s to render a page.";
  std::string why = GhostscriptReason(gs.stderrText());
  return "The PDF document could not be read" + (why.empty() ? "." : ": " + why);
}

}  // namespace

PageRange JobPageRange(unsigned firstPage, unsigned lastPage) {
  PageRange r;
  // Pages count from 1, so an unset 0 becomes 1.
  r.first = firstPage > 0 ? firstPage : 1;
  // A last page of 0 stands for an open end: 2 to INT_MAX becomes first 2, last 0, while a last
  // page of 5 stays 5.
  r.last = lastPage >= static_cast<unsigned>(INT_MAX) ? 0 : lastPage;
  return r;
}

bool PrintPdf(pappl_job_t *job, pappl_device_t *device, void *) {
  const char *file = JobDocument(job);
  if (!file) return true;
  // The folder has to outlive the PrintPdfFile call, since the PDF copy and Ghostscript's
  // temporary files are placed in it.
  PrivateDir tmp(papplGetTempDir());
  if (!tmp.ok()) {
    JobRunner runner(job, device, true);
    runner.Fail(PAPPL_JREASON_ABORTED_BY_SYSTEM,
                std::string("Unable to make the job's temporary folder: ") + std::strerror(errno));
    return false;
  }
  return PrintPdfFile(job, device, file, tmp.path());
}

bool PrintPdfFile(pappl_job_t *job, pappl_device_t *device, const char *file,
                  const std::string &tmpDir) {
  OptionsPtr options(papplJobCreatePrintOptions(job, 0, true));
  JobRunner runner(job, device, true);
  if (!options) {
    runner.Fail(PAPPL_JREASON_ABORTED_BY_SYSTEM, "Unable to read the job's options.");
    return false;
  }
  const pappl_pr_options_t &o = *options;
  std::string why;
  std::string pdf = PdfForGhostscript(file, tmpDir, &why);
  if (pdf.empty()) {
    runner.Fail(PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, why);
    return false;
  }
  int widthPt, lengthPt;
  PageSizePoints(o.media.size_width, o.media.size_length, &widthPt, &lengthPt);
  std::vector<std::string> args = GhostscriptArgs(
      Paths().ghostscript, pdf, widthPt, lengthPt, o.printer_resolution[0],
      o.print_color_mode == PAPPL_COLOR_MODE_MONOCHROME, JobPageRange(o.first_page, o.last_page));

  const std::chrono::seconds pageLimit = Limits().pageTime;
  // RelayPages looks for a cancel only between bands and could be waiting in a read, so the run
  // gets a cancel check of its own.
  ConverterRun gs([job] { return papplJobIsCanceled(job); }, pageLimit);
  if (!gs.Start(args, GhostscriptEnvironment(tmpDir))) {
    runner.Fail(PAPPL_JREASON_ABORTED_BY_SYSTEM, "Ghostscript could not be started: " + gs.error());
    return false;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Rendering the PDF at %d dpi, %s.",
              o.printer_resolution[0],
              o.print_color_mode == PAPPL_COLOR_MODE_MONOCHROME ? "grey" : "colour");

  // Stays InputFailed if no first page header arrives, which is then reported as a failure of the
  // document.
  RelayEnd end = RelayEnd::InputFailed;
  unsigned pages = 0;
  bool started = false;
  {
    // The stream reads through gs, so the inner scope closes it before gs.Finish is called.
    RasterPtr in(cupsRasterOpenIO(ReadGhostscript, &gs, CUPS_RASTER_READ));
    cups_page_header2_t h;
    if (in && cupsRasterReadHeader2(in.get(), &h)) {
      // The runner starts only once a page header was read, so a PDF that yields no page never
      // gets that far.
      started = runner.Start(o);
      end = started ? RelayPages(in.get(), &h, &runner, job, &pages, [&gs] { gs.PageStarted(); })
                    : RelayEnd::FilterFailed;
    }
  }
  // A cancelled Ghostscript just stops sending, which looks like damaged input or a normal end to
  // RelayPages; its stop reason therefore takes precedence.
  if (gs.stop() == ConverterStop::Canceled) end = RelayEnd::Canceled;
  // The argument is true when the relay broke off early, with output possibly still to come.
  const bool gsOk = gs.Finish(end != RelayEnd::Done);
  if (!gs.stderrText().empty())
    papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Ghostscript: %s", gs.stderrText().c_str());
  // Ghostscript may fail after some whole pages; the relay then saw a clean end although pages can
  // be missing.
  if (end == RelayEnd::Done && pages > 0 && !gsOk) end = RelayEnd::InputFailed;
  // The second condition covers a cancel that came before or during the runner's start, when end
  // says FilterFailed or InputFailed.
  if (end == RelayEnd::Canceled || (!started && papplJobIsCanceled(job))) {
    if (started) return runner.Finish();
    SetJobMessage(job, "Job canceled.");
    return true;
  }
  if (end == RelayEnd::InputFailed || (end == RelayEnd::Done && pages == 0)) {
    runner.Fail(gs.stop() == ConverterStop::TimedOut ? PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR
                                                     : PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                PdfFailure(gs, pageLimit));
    // A started runner is finished even after a failure, but its result cannot turn the job into a
    // success.
    if (started) runner.Finish();
    return false;
  }
  if (!started) return false;
  // Also reached with FilterFailed after a successful start; the verdict is then the runner's.
  return runner.Finish();
}

bool PrintCupsRaster(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  const char *file = JobDocument(job);
  if (!file) return true;
  JobRunner runner(job, device, true);
  // Declared before the raster stream, so it is destroyed after it and the descriptor stays open
  // while the stream is in use.
  Fd fd(open(file, O_RDONLY | O_CLOEXEC));
  RasterPtr in(fd.fd >= 0 ? cupsRasterOpen(fd.fd, CUPS_RASTER_READ) : nullptr);
  cups_page_header2_t h;
  if (!in || !cupsRasterReadHeader2(in.get(), &h) || !PageHeaderSane(h)) {
    runner.Fail(PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The CUPS raster document could not be read.");
    return false;
  }
  // The pages carry their size: the PPD's PageSize follows the first page, unless the job
  // asked for a media size itself.
  std::string pageSize;
  if (!papplJobGetAttribute(job, "media") && !papplJobGetAttribute(job, "media-col")) {
    // For example, 595 by 842 points are looked up as 20990 by 29704 hundredths of a millimetre.
    pageSize =
        PageSizeChoice(PointsToHundredthsMm(h.PageSize[0]), PointsToHundredthsMm(h.PageSize[1]));
    if (pageSize.empty()) {
      runner.Fail(PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
                  "The raster pages' size (" + std::to_string(h.PageSize[0]) + "x" +
                      std::to_string(h.PageSize[1]) + " points) is not supported.");
      return false;
    }
  }
  if (!runner.Start(*options, pageSize)) return false;
  unsigned pages = 0;
  RelayEnd end = RelayPages(in.get(), &h, &runner, job, &pages);
  if (end == RelayEnd::InputFailed)
    runner.Fail(PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The CUPS raster document is damaged.");
  // Finish stands first so that it runs however the relay ended; with the operands swapped,
  // damaged input would skip it.
  return runner.Finish() && end != RelayEnd::InputFailed;
}

}  // namespace kpa
