// SPDX-License-Identifier: Apache-2.0
#include "raster_documents.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "app_paths.h"
#include "job_options.h"
#include "job_runner.h"

namespace kpa {
namespace {

// Pages larger than this in bytes are refused (2 GiB: A4 at 1200 dpi RGB is 0.4 GiB).
constexpr uint64_t kMaxPageBytes = 2ull << 30;

struct OptionsDeleter {
  void operator()(pappl_pr_options_t *o) const { papplJobDeletePrintOptions(o); }
};
using OptionsPtr = std::unique_ptr<pappl_pr_options_t, OptionsDeleter>;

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
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
};

bool PageHeaderSane(const cups_page_header2_t &h) {
  return h.cupsWidth > 0 && h.cupsHeight > 0 &&
         (h.cupsBitsPerPixel == 8 || h.cupsBitsPerPixel == 24) &&
         h.cupsBytesPerLine >= (h.cupsWidth * h.cupsBitsPerPixel + 7) / 8 &&
         static_cast<uint64_t>(h.cupsBytesPerLine) * h.cupsHeight <= kMaxPageBytes;
}

enum class RelayEnd { Done, Canceled, FilterFailed, InputFailed };

// Sends the page whose header is in h and every page after it. Returns how it ended and the
// number of pages relayed.
RelayEnd RelayPages(cups_raster_t *in, cups_page_header2_t *h, JobRunner *runner, pappl_job_t *job,
                    unsigned *pages) {
  std::vector<unsigned char> line;
  do {
    if (!PageHeaderSane(*h)) return RelayEnd::InputFailed;
    if (!runner->StartPage(*h))
      return papplJobIsCanceled(job) ? RelayEnd::Canceled : RelayEnd::FilterFailed;
    line.assign(h->cupsBytesPerLine, 0);
    for (unsigned y = 0; y < h->cupsHeight; ++y) {
      if (papplJobIsCanceled(job)) return RelayEnd::Canceled;
      if (cupsRasterReadPixels(in, line.data(), h->cupsBytesPerLine) != h->cupsBytesPerLine)
        return RelayEnd::InputFailed;
      if (!runner->WriteLine(line.data(), h->cupsBytesPerLine))
        return papplJobIsCanceled(job) ? RelayEnd::Canceled : RelayEnd::FilterFailed;
    }
    ++*pages;
  } while (cupsRasterReadHeader2(in, h));
  return RelayEnd::Done;
}

std::string FirstLine(const std::string &text) {
  size_t start = text.find_first_not_of(" \n");
  if (start == std::string::npos) return {};
  size_t end = text.find('\n', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

bool IsCupsRaster(const unsigned char *header, size_t size) {
  static const char *const kSyncs[] = {"RaSt", "tSaR", "RaS2", "2SaR", "RaS3", "3SaR"};
  if (size < 4) return false;
  if (size >= 8 && std::memcmp(header, "RaS2PwgR", 8) == 0) return false;  // PWG raster
  for (const char *s : kSyncs)
    if (std::memcmp(header, s, 4) == 0) return true;
  return false;
}

std::vector<std::string> GhostscriptArgs(const std::string &gs, const std::string &pdf, int widthPt,
                                         int lengthPt, int dpi, bool grey) {
  return {gs,
          "-q",
          "-dSAFER",
          "-dBATCH",
          "-dNOPAUSE",
          "-dNOINTERPOLATE",
          "-sDEVICE=cups",
          grey ? "-dcupsColorSpace=18" : "-dcupsColorSpace=1",
          "-dcupsBitsPerColor=8",
          "-dcupsColorOrder=0",
          "-r" + std::to_string(dpi) + "x" + std::to_string(dpi),
          "-dDEVICEWIDTHPOINTS=" + std::to_string(widthPt),
          "-dDEVICEHEIGHTPOINTS=" + std::to_string(lengthPt),
          "-dFIXEDMEDIA",
          "-dPDFFitPage",
          "-sOutputFile=-",
          "-f",
          pdf};
}

bool PrintPdf(pappl_job_t *job, pappl_device_t *device, void *) {
  const char *pdf = JobDocument(job);
  if (!pdf) return true;
  OptionsPtr options(papplJobCreatePrintOptions(job, 0, true));
  JobRunner runner(job, device, true);
  if (!options) {
    runner.Fail(PAPPL_JREASON_ABORTED_BY_SYSTEM, "Unable to read the job's options.");
    return false;
  }
  const pappl_pr_options_t &o = *options;
  int widthPt, lengthPt;
  PageSizePoints(o.media.size_width, o.media.size_length, &widthPt, &lengthPt);
  std::vector<std::string> args =
      GhostscriptArgs(Paths().ghostscript, pdf, widthPt, lengthPt, o.printer_resolution[0],
                      o.print_color_mode == PAPPL_COLOR_MODE_MONOCHROME);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    runner.Fail(PAPPL_JREASON_ABORTED_BY_SYSTEM, std::string("pipe: ") + std::strerror(errno));
    return false;
  }
  std::string errPath = std::string(papplGetTempDir()) + "/kavren-gs-XXXXXX";
  Fd errFd(mkostemp(errPath.data(), O_CLOEXEC));
  if (errFd.fd >= 0) unlink(errPath.c_str());
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  if (errFd.fd >= 0) posix_spawn_file_actions_adddup2(&fa, errFd.fd, 2);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char envPath[] = "PATH=/usr/bin:/bin";
  char *envp[] = {envPath, nullptr};
  pid_t gs = -1;
  int rc = posix_spawn(&gs, args[0].c_str(), &fa, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  Fd rasterFd(out[0]);
  if (rc != 0) {
    runner.Fail(PAPPL_JREASON_ABORTED_BY_SYSTEM,
                "Ghostscript could not be started: " + args[0] + ": " + std::strerror(rc));
    return false;
  }
  papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Rendering the PDF at %d dpi, %s.",
              o.printer_resolution[0],
              o.print_color_mode == PAPPL_COLOR_MODE_MONOCHROME ? "grey" : "colour");

  RelayEnd end = RelayEnd::InputFailed;
  unsigned pages = 0;
  bool started = false;
  {
    RasterPtr in(cupsRasterOpen(rasterFd.fd, CUPS_RASTER_READ));
    cups_page_header2_t h;
    if (in && cupsRasterReadHeader2(in.get(), &h)) {
      started = runner.Start(o);
      end = started ? RelayPages(in.get(), &h, &runner, job, &pages) : RelayEnd::FilterFailed;
    }
  }
  close(rasterFd.fd);
  rasterFd.fd = -1;
  if (end != RelayEnd::Done) kill(gs, SIGTERM);
  int status = 0;
  while (waitpid(gs, &status, 0) < 0 && errno == EINTR) {
  }
  std::string gsErr;
  if (errFd.fd >= 0) {
    char buf[2048];
    ssize_t n = pread(errFd.fd, buf, sizeof buf, 0);
    if (n > 0) gsErr.assign(buf, static_cast<size_t>(n));
  }
  const bool gsOk = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (end == RelayEnd::Done && pages > 0 && !gsOk) end = RelayEnd::InputFailed;
  if (!gsErr.empty()) papplLogJob(job, PAPPL_LOGLEVEL_DEBUG, "Ghostscript: %s", gsErr.c_str());
  if (end == RelayEnd::InputFailed || (end == RelayEnd::Done && pages == 0)) {
    std::string why = FirstLine(gsErr);
    runner.Fail(PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                "The PDF document could not be read" + (why.empty() ? "." : ": " + why));
    if (started) runner.Finish();
    return false;
  }
  if (!started) return false;
  return runner.Finish();
}

bool PrintCupsRaster(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  const char *file = JobDocument(job);
  if (!file) return true;
  JobRunner runner(job, device, true);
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
    pageSize = PageSizeChoice(static_cast<int>(std::lround(h.PageSize[0] * 2540.0 / 72.0)),
                              static_cast<int>(std::lround(h.PageSize[1] * 2540.0 / 72.0)));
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
  return runner.Finish() && end != RelayEnd::InputFailed;
}

}  // namespace kpa
