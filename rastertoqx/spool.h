// SPDX-License-Identifier: Apache-2.0
// Page spooling: every printable page is compressed and written with its page-start block
// to a spool file of its own (spool_files.h); the job is sent only once all pages are spooled.
#ifndef RASTERTOQX_SPOOL_H
#define RASTERTOQX_SPOOL_H

#include <cups/raster.h>

#include <cstddef>

#include "exit_status.h"
#include "job_state.h"
#include "spool_files.h"

constexpr std::size_t kCopyBufferSize = 32768;

// Compresses the page, handing its planes back as they are coded, completes its page-start
// block and writes block and planes to fd (colour planes Y, M, C, K, or K). writePlanes
// false leaves the file empty. Returns false with an ERROR: line written when compression
// or a write fails.
bool CompressAndWriteSpool(PageState &page, int fd, bool colour, bool writePlanes);

// Simplex page finish for the job's current page: spools it and releases its buffers.
ExitStatus FinishSimplexPage(const Job &job, PageState &page);

// Sends page p: its spool file, then an end-page block (cancel flag = Canceled), flush.
// Returns false when the printer stream could not be written (OutFlush).
bool SendSpooledPage(int p);

// Sends the spooled pages of a simplex job, after the job header, for every copy of header
// (the last page's, with the job's collation). Returns false, with the spool files deleted,
// when the printer stream could not be written.
bool ReplayCopies(const Job &job, const cups_page_header2_t &header);

#endif
