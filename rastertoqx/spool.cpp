// SPDX-License-Identifier: Apache-2.0
#include "spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "command_blocks.h"
#include "jbig_compress.h"
#include "output.h"
#include "page_limits.h"
#include "signals.h"

namespace {

unsigned char g_copyBuffer[kCopyBufferSize];  // transfer buffer spool file -> stdout

bool WriteFully(int fd, const unsigned char *p, std::size_t len) {
  while (len > 0) {
    ssize_t w = write(fd, p, len);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = ENOSPC;
      return false;
    }
    p += w;
    len -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

bool CompressAndWriteSpool(PageState &page, int fd, bool colour, bool writePlanes) {
  // The planes are not needed once coded: the compressed planes take their memory.
  if (!CompressPagePlanes(page, colour, CodedRows::kDiscarded)) {
    std::fputs("ERROR: Not enough memory for the compressed page\n", stderr);
    return false;
  }
  page.gdiStartPage.Finish();
  if (!writePlanes) return true;
  bool ok = WriteFully(fd, page.gdiStartPage.bytes, kBlockSize);
  for (Plane p : kPlanesInStream) {
    const PlaneBuffer &plane = page.buffers.of(p);
    if (PlaneOnPage(p, colour))
      ok = ok && WriteFully(fd, plane.JbigCompressData, plane.JbigCompressDataLen);
  }
  if (!ok)
    std::fprintf(stderr, "ERROR: Unable to write page spool file: %s\n", std::strerror(errno));
  return ok;
}

ExitStatus FinishSimplexPage(const Job &job, PageState &page) {
  int fd = CreateSpoolFile(job.Page);
  if (fd < 0) {
    std::fprintf(stderr, "ERROR: Collating enabled mkstemp [/tmp/] -> %s", std::strerror(errno));
    return ExitStatus::kFailed;
  }
  const cups_page_header2_t &header = page.g_PageHeader;
  const bool colour = header.cupsBitsPerPixel != 8;
  NoteBetweenPages(false);
  // A colour page of a header with NumCopies 0 is spooled empty.
  bool ok = CompressAndWriteSpool(page, fd, colour, !colour || header.NumCopies != 0);
  if (close(fd) != 0 && ok) {
    std::fprintf(stderr, "ERROR: Unable to write page spool file: %s\n", std::strerror(errno));
    ok = false;
  }
  page.buffers.Release();
  if (!ok) return ExitStatus::kFailed;
  if (!Canceled) NoteBetweenPages(true);
  return ExitStatus::kOk;
}

bool SendSpooledPage(int p) {
  int fd = open(SpoolFileName(p), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    for (;;) {
      ssize_t r = read(fd, g_copyBuffer, sizeof g_copyBuffer);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      OutWrite(g_copyBuffer, static_cast<std::size_t>(r));
    }
  }
  unsigned char block[kBlockSize];
  BuildEndPageBlock(block, Canceled != 0);
  OutWrite(block, kBlockSize);
  const bool sent = OutFlush();
  if (fd >= 0) close(fd);
  return sent;
}

bool ReplayCopies(const Job &job, const cups_page_header2_t &header) {
  const unsigned passes = HeaderCollated(header) ? header.NumCopies : 1;
  for (unsigned pass = 1; pass <= passes; ++pass) {
    if (Canceled) break;
    for (int p = job.Page; p >= 1; --p) {
      if (!SendSpooledPage(p)) {
        DeleteAllSpoolFiles();
        return false;
      }
      // The end-page block just sent carries the flag when the job is cancelled now.
      if (Canceled) break;
      if (pass == passes) DeleteSpoolFile(p);
      if (Canceled) break;
    }
  }
  DeleteAllSpoolFiles();
  return true;
}
