// SPDX-License-Identifier: Apache-2.0
#include "duplex.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "command_blocks.h"
#include "geometry.h"
#include "job_state.h"
#include "output.h"
#include "page_buffers.h"
#include "page_limits.h"
#include "pjl.h"
#include "render_settings.h"
#include "signals.h"
#include "spool.h"

namespace {

// Creates page p's duplex spool file; on failure writes the comment line to the printer
// stream and returns -1.
int CreateDuplexSpool(int p) {
  int fd = cupsTempFd(g_PageFileName[p], kSpoolNameSize);
  if (fd < 0) {
    int e = errno;
    g_PageFileName[p][0] = '\0';
    OutText("@PJL COMMENT /tmp/tmp-XXXXXX\r\n");
    OutFlush();
    errno = e;
  }
  g_DuplexPageFd[p] = fd;
  return fd;
}

// Writes block and planes, closes the file and releases the page buffers.
bool WriteDuplexSpool(int p, bool colour) {
  bool ok = CompressAndWriteSpool(g_DuplexPageFd[p], colour, true);
  g_ismiddlepage = 0;
  ReleasePageBuffers();
  if (close(g_DuplexPageFd[p]) != 0 && ok) {
    std::fprintf(stderr, "ERROR: Unable to write page spool file: %s\n", std::strerror(errno));
    ok = false;
  }
  g_DuplexPageFd[p] = -1;
  return ok;
}

// Returns false when the printer stream could not be written.
bool SingleAssembly(int n) {
  bool stop = false;
  for (int p = n; p > 0 && !stop; p -= 2) {
    std::fprintf(stderr, "INFO: Printing side-2 page %d ...\n", p);
    if (Canceled) break;
    if (!SendSpooledPage(p)) return false;
    if (Canceled) stop = true;
    DeleteSpoolFile(p);
  }
  for (int p = n - 1; p > 0; p -= 2) {
    std::fprintf(stderr, "INFO: Printing side-1 page %d ...\n", p);
    if (Canceled) break;
    if (!SendSpooledPage(p)) return false;
    DeleteSpoolFile(p);
    if (Canceled) break;
  }
  return true;
}

// One phase of the collated assembly: pages first, first - 2, ... for every copy.
// Returns false when the printer stream could not be written.
bool CollatedPhase(int first, int n, unsigned copies, const char *side) {
  for (unsigned k = 1; k <= copies; ++k) {
    const bool last = k == copies;
    if (Canceled) {
      if (n > 0) {
        DeleteAllSpoolFiles();
        std::fprintf(stderr, "INFO: Printing %s page %d... (%u/%u)\n", side, first, k, copies);
      }
      continue;  // every pass that starts cancelled sends nothing
    }
    for (int p = first; p >= 1; p -= 2) {
      std::fprintf(stderr, "INFO: Printing %s page %d... (%u/%u)\n", side, p, k, copies);
      if (Canceled) break;
      if (!SendSpooledPage(p)) return false;
      if (Canceled) break;
      if (last) DeleteSpoolFile(p);
    }
  }
  return true;
}

}  // namespace

int FinishDuplexPage(int p) {
  if (CreateDuplexSpool(p) < 0) {
    std::fprintf(stderr, "ERROR: Duplex enabled mkstemp -> %s", std::strerror(errno));
    return 1;
  }
  return WriteDuplexSpool(p, g_PageHeader.cupsBitsPerPixel != 8) ? 0 : 1;
}

int AddFillerPage() {
  g_PageHeader = g_SavedPageHeader;
  isOddPage = 0;
  if (Page % 2 == 0) return 0;
  isOddPage = 1;
  ++Page;
  if (!HasMarkedPageSize(g_ppd)) {
    std::fputs("ERROR: Invalid <PageSize> option.\n", stderr);
    return 1;
  }
  if (Page > kMaxSpoolPages) {
    std::fprintf(stderr, "ERROR: Too many pages: a job holds at most %d pages\n", kMaxSpoolPages);
    return 1;
  }
  // The header of a page the loop read but did not render (a cancelled job) is unchecked.
  if (std::string why = CheckPageHeader(g_PageHeader, ReadPageLimits(g_ppd)); !why.empty()) {
    std::fprintf(stderr, "ERROR: Filler page: %s\n", why.c_str());
    return 1;
  }
  // The blank back side takes the geometry of the page it follows, and its page-start block
  // the same geometry as its planes.
  TurnLikeLastPage(&g_PageHeader);
  ApplyPageGeometry(&g_PageHeader);
  const bool colour = g_PageHeader.cupsBitsPerPixel != 8;
  OutputColorID = colour ? 1 : 0;
  std::string err;
  if (FWPaperWidthInPixel <= 0 || FWPaperWidthInPixel % 8 != 0 ||
      !AllocatePageBuffers(colour, static_cast<uint32_t>(FWPaperWidthInPixel),
                           g_PageHeader.cupsHeight, false, &err)) {
    std::fprintf(stderr, "ERROR: Filler page: %s\n",
                 err.empty() ? "unsupported width" : err.c_str());
    return 1;
  }
  FillStartPageValues(&g_PageHeader);
  gdiStartPage[SP_MEDIA_CODE] = ResolveMediaCode(g_ppd, &g_PageHeader);
  if (CreateDuplexSpool(Page) < 0) return 1;
  return WriteDuplexSpool(Page, colour) ? 0 : 1;
}

bool AssembleDuplex(const char *title, const char *user) {
  Setup(g_SavedPageHeader, 1, title, user);
  g_ismiddlepage = 0;
  const int n = Page;
  const unsigned copies = g_PageHeader.NumCopies;
  bool sent;
  if (HeaderCollated(g_PageHeader) && copies > 1)
    sent = CollatedPhase(n, n, copies, "side-1") && CollatedPhase(n - 1, n, copies, "side-2");
  else
    sent = SingleAssembly(n);
  DeleteAllSpoolFiles();
  return sent;
}
