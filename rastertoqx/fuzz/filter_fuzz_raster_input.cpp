// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: the filter's raster input through the page loop, with the test colour
// library and the raster stream in memory. Byte 0 of the input picks the job options (bit 0:
// duplex, bit 1: short-edge duplex, bit 2: ImageRotation, bit 3: blank-sheet saving); the rest
// is the raster stream. A job the loop accepts is assembled and sent to /dev/null.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "colorlib_binding.h"
#include "job_options.h"
#include "job_state.h"
#include "page_loop.h"
#include "print_job.h"
#include "raster_input.h"
#include "spool.h"

namespace {

ppd_file_t *g_fuzzPpd;

std::string JobOptions(uint8_t mode) {
  std::string o;
  if (mode & 1) o += mode & 2 ? "Duplex=DuplexTumble " : "Duplex=DuplexNoTumble ";
  if (mode & 4) o += "ImageRotation=true ";
  if (mode & 8) o += "KRSaveBlankSheet=true ";
  return o;
}

// Work of a stream as libcups reads it: the fuzzer skips streams that would take longer to
// render than its time limit allows (their lines are bounded by the page check anyway).
bool WithinRenderBudget(const uint8_t *data, std::size_t size) {
  constexpr uint64_t kMaxLines = 4000, kMaxPagePixels = 16ull << 20;
  RasterSource src;
  src.data = data;
  src.size = size;
  cups_raster_t *r = OpenRasterSource(&src);
  if (!r) return true;
  cups_page_header2_t h;
  uint64_t lines = 0;
  std::vector<unsigned char> line;
  bool ok = true;
  while (ok && cupsRasterReadHeader2(r, &h)) {
    if (uint64_t{h.cupsWidth} * h.cupsHeight > kMaxPagePixels ||
        uint64_t{h.cupsBytesPerLine} * h.cupsHeight > 3 * kMaxPagePixels)
      ok = false;
    line.resize(h.cupsBytesPerLine);
    for (uint32_t y = 0; ok && y < h.cupsHeight; ++y) {
      if (++lines > kMaxLines) ok = false;
      if (cupsRasterReadPixels(r, line.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine) break;
    }
  }
  cupsRasterClose(r);
  return ok;
}

// libcups 2.4 callocs a line buffer of the header's cupsBytesPerLine (up to 4 GB) before the
// filter sees the header; untouched, it costs no memory, so such sizes are not findings.
char g_mallocLimit[] = "-malloc_limit_mb=4300";
std::vector<char *> g_args;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  g_args.assign(*argv, *argv + *argc);
  g_args.push_back(g_mallocLimit);
  g_args.push_back(nullptr);
  *argc += 1;
  *argv = g_args.data();

  setenv("KAVREN_LIBDIR", KAVREN_FUZZ_COLORLIB_DIR, 1);
  unsetenv("DEVICE_URI");
  const char *base = std::getenv("TMPDIR");
  static std::string tmpl = std::string(base && *base ? base : "/tmp") + "/filter-fuzz.XXXXXX";
  const char *tmp = mkdtemp(tmpl.data());
  if (!tmp) std::abort();
  setenv("TMPDIR", tmp, 1);
  // The printer stream; the filter's messages on standard error are for -close_fd_mask=2.
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  std::string err;
  if (!LoadColorLibrary("(Kavren TX460W)", &err)) std::abort();
  SetPageSleeper([](unsigned) {});
  g_fuzzPpd = OpenPpd(KAVREN_FUZZ_PPD_DIR "/kavren-tx460w.ppd");
  if (!g_fuzzPpd) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  if (!WithinRenderBudget(data + 1, size - 1)) return 0;
  // A fresh job and page for every input, as in a run of the program.
  Job job;
  PageState page;
  job.g_ppd = g_fuzzPpd;
  if (ResolveJobOptions(job, JobOptions(mode).c_str()) != ExitStatus::kOk) std::abort();
  job.g_DuplexMode = DecideDuplexMode(job.g_ppd);
  const bool duplex = job.g_DuplexMode > 0;

  job.g_RasterSource.data = data + 1;
  job.g_RasterSource.size = size - 1;
  job.g_raster = OpenRasterSource(&job.g_RasterSource);
  if (job.g_raster) {
    if (PrintPages(job, page, duplex) == ExitStatus::kOk)
      SendJob(job, page, duplex, "fuzz", "fuzz");
    cupsRasterClose(job.g_raster);
  }
  DeleteAllSpoolFiles();
  FreeJobOptions();
  return 0;
}
