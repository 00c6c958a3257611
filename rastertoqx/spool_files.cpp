// SPDX-License-Identifier: Apache-2.0
#include "spool_files.h"

#include <cups/cups.h>
#include <unistd.h>

namespace {

char g_PageFileName[kMaxSpoolPages + 1][kSpoolNameSize];  // slot p: spool file of page p

}  // namespace

int CreateSpoolFile(int p) {
  int fd = cupsTempFd(g_PageFileName[p], kSpoolNameSize);
  if (fd < 0) g_PageFileName[p][0] = '\0';
  return fd;
}

const char *SpoolFileName(int p) {
  return g_PageFileName[p];
}

void DeleteSpoolFile(int p) {
  if (g_PageFileName[p][0]) {
    unlink(g_PageFileName[p]);
    g_PageFileName[p][0] = '\0';
  }
}

void DeleteAllSpoolFiles() {
  for (int p = 1; p <= kMaxSpoolPages; ++p) DeleteSpoolFile(p);
}

void UnlinkSpoolFilesFromSignal() {
  for (int p = 1; p <= kMaxSpoolPages; ++p)
    if (g_PageFileName[p][0]) unlink(g_PageFileName[p]);
}
