// SPDX-License-Identifier: Apache-2.0
#include "page_loop.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "band_callbacks.h"
#include "duplex.h"
#include "geometry.h"
#include "job_options.h"
#include "job_state.h"
#include "line_feed.h"
#include "line_workers.h"
#include "log_text.h"
#include "page_buffers.h"
#include "page_limits.h"
#include "page_resolution.h"
#include "precheck.h"
#include "raster_input.h"
#include "render_settings.h"
#include "signals.h"
#include "spool.h"

unsigned g_PagePauseSeconds = 3;

namespace {

int g_printablePages = 0;  // printable pages so far

// Checks the page header against what the buffers can hold; writes the ERROR: line.
bool PageHeaderUsable(const cups_page_header2_t &h) {
  if (h.cupsBitsPerPixel != 8 && h.cupsBitsPerPixel != 24) {
    std::fprintf(stderr, "ERROR: Unsupported raster: %u bits per pixel (8 or 24 expected)\n",
                 h.cupsBitsPerPixel);
    return false;
  }
  if (FWPaperWidthInPixel <= 0 || FWPaperWidthInPixel % 8 != 0) {
    std::fprintf(stderr, "ERROR: Unsupported page: line width %d pixels at %u dpi\n",
                 FWPaperWidthInPixel, h.HWResolution[0]);
    return false;
  }
  uint64_t lineMax = static_cast<uint64_t>(FWPaperWidthInPixel) * (h.cupsBitsPerPixel / 8);
  if (h.cupsBytesPerLine > lineMax) {
    std::fprintf(stderr, "ERROR: Raster line of %u bytes exceeds the page width (%llu bytes)\n",
                 h.cupsBytesPerLine, static_cast<unsigned long long>(lineMax));
    return false;
  }
  return true;
}

// The pause after a page's last line; the keep-alive and cancel signals do not shorten it.
void PauseAfterPage() {
  timespec left{static_cast<time_t>(g_PagePauseSeconds), 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

bool ReadRasterLine(unsigned char *buf, uint32_t bytes, void *) {
  return ReadPixelsFully(g_raster, buf, bytes);
}

// Reads the next page header; false at the end of the stream, or with the exit status in
// *status after the ERROR: line of a stream that ends or breaks inside a header.
bool NextPageHeader(int *status) {
  switch (ReadPageHeader(g_raster, &g_RasterSource, &g_PageHeader)) {
    case HeaderRead::kPage:
      return true;
    case HeaderRead::kEnd:
      return false;
    case HeaderRead::kCut:
      std::fprintf(stderr, "ERROR: The raster stream ended inside page %d\n", Page + 1);
      break;
    case HeaderRead::kInvalid:
      std::fprintf(stderr, "ERROR: Invalid raster header of page %d: %s\n", Page + 1,
                   OneLine(cupsRasterErrorString()).c_str());
      break;
  }
  *status = 1;
  return false;
}

}  // namespace

bool RunLineLoop(bool duplex, LineSource source, void *context) {
  const uint32_t h = g_PageHeader.cupsHeight;
  void *(*lineFunction)(void *) = duplex ? line_process_function : line_process_function_nodup;
  const char *progress = duplex ? "INFO: Processing page %d, %d%% complete...\n"
                                : "INFO: Printing page %d, %d%% complete...\n";
  StartLineWorkers(lineFunction,
                   LineTask{g_raster, g_PageHeader, nullptr, &isNotBlankPage, g_ppd,
                            &PaperWidthInPixel, 0, 0, 0},
                   g_JobHandle);
  for (uint32_t n = 0; n < h; ++n) {
    if (n % 128 == 0)
      std::fprintf(stderr, progress, Page, static_cast<int>(static_cast<uint32_t>(n * 100) / h));
    // Line n goes to instance n mod 4, whose worker renders it after the instance's
    // earlier lines.
    unsigned char *line = NextLineBuffer(n % 4);
    if (!source(line, g_PageHeader.cupsBytesPerLine, context)) {
      FlushLineWorkers();
      return false;
    }
    SubmitLine(n % 4, static_cast<int>(n / 4));
  }
  FlushLineWorkers();
  return true;
}

void WaitForLineThreads() {
  StopLineWorkers();
}

int PreparePage(bool duplex) {
  ApplyPageGeometry(&g_PageHeader);
  ReadTonerMode(g_ppd);
  const bool colour = g_PageHeader.cupsBitsPerPixel != 8;
  OutputColorID = colour ? 1 : 0;
  if (!PageHeaderUsable(g_PageHeader)) return 1;
  std::string err;
  if (!AllocatePageBuffers(colour, static_cast<uint32_t>(FWPaperWidthInPixel),
                           g_PageHeader.cupsHeight, true, &err)) {
    std::fprintf(stderr, "ERROR: Page %d: %s\n", Page, err.c_str());
    return 1;
  }
  FillStartPageValues(&g_PageHeader);
  if (!PrepareRenderInstances(g_ppd, &g_PageHeader, duplex)) {
    EndRenderInstances();  // the jobs the library did accept
    return 255;
  }
  if (colour) StatusPreCheck(true, duplex);
  ApplyTonerMode();
  StartPageBands(g_ppd);
  ReadBlankSheetChoice(g_ppd);
  isNotBlankPage = 0;
  return 0;
}

bool RenderPageLines(bool duplex, LineSource source, void *context) {
  const bool whole = RunLineLoop(duplex, source, context);
  if (whole) PauseAfterPage();
  WaitForLineThreads();
  EndRenderInstances();
  return whole;
}

int RunPageLoop(bool duplex) {
  const PageLimits limits = ReadPageLimits(g_ppd);
  for (;;) {
    int status = 0;
    if (!NextPageHeader(&status)) {
      if (status) return status;
      break;
    }
    if (g_CollateMarked) g_PageHeader.Collate = CUPS_TRUE;
    g_SavedPageHeader = g_PageHeader;
    if (Canceled) break;
    if (!CheckPageResolution(g_PageHeader)) return 1;
    ++Page;
    std::fprintf(stderr, "PAGE: %d %d\n", Page, g_PageHeader.NumCopies);
    if (!HasMarkedPageSize(g_ppd)) {
      std::fputs("ERROR: Invalid <PageSize> option.\n", stderr);
      return 1;
    }
    if (std::string why = CheckPageHeader(g_PageHeader, limits); !why.empty()) {
      std::fprintf(stderr, "ERROR: Page %d: %s\n", Page, why.c_str());
      return 1;
    }
    if (int st = PreparePage(duplex)) return st;
    const bool colour = g_PageHeader.cupsBitsPerPixel != 8;
    if (!RenderPageLines(duplex, ReadRasterLine, nullptr)) {
      ReleasePageBuffers();
      std::fprintf(stderr, "ERROR: The raster stream ended inside page %d\n", Page);
      return 1;
    }

    if (!isNotBlankPage) {
      ReleasePageBuffers();
      --Page;
      continue;
    }
    if (Page > kMaxSpoolPages) {
      std::fprintf(stderr, "ERROR: Too many pages: a job holds at most %d pages\n", kMaxSpoolPages);
      return 1;
    }
    g_firstcall = ++g_printablePages;
    if (!duplex) {
      if (int st = FinishSimplexPage(Page)) return st;
      if (Canceled) break;
    } else {
      if (int st = FinishDuplexPage(Page)) return st;
      if (colour && Canceled) break;
    }
  }
  g_PageHeader = g_SavedPageHeader;
  return 0;
}
