// SPDX-License-Identifier: Apache-2.0
// The page spool files by page number: created, named and deleted here, so that the job's
// steps and the signal handlers that clean up after a broken job share one name table.
#ifndef RASTERTOQX_SPOOL_FILES_H
#define RASTERTOQX_SPOOL_FILES_H

#include <cstddef>

constexpr int kMaxSpoolPages = 2048;
constexpr std::size_t kSpoolNameSize = 1024;

// Creates the spool file of page p (1 to kMaxSpoolPages) and returns its descriptor, or -1
// with errno set and no name kept.
int CreateSpoolFile(int p);
// The name of page p's spool file; empty when it has none.
const char *SpoolFileName(int p);
void DeleteSpoolFile(int p);
// Deletes every spool file still present (pages 1 to 2048).
void DeleteAllSpoolFiles();
// The same for a signal handler: only unlink(), the name table is left as it is.
void UnlinkSpoolFilesFromSignal();

#endif
