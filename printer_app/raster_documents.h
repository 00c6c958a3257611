// SPDX-License-Identifier: Apache-2.0
// Documents that reach the filter as CUPS raster without PAPPL's raster callbacks: PDF,
// rendered by Ghostscript (sandboxed, cancellable, time-limited per page) at the job's
// resolution, colour space and page range, and CUPS raster files sent as they are. Both relay the
// pages into the filter in bands of whole lines.
#ifndef PRINTER_APP_RASTER_DOCUMENTS_H
#define PRINTER_APP_RASTER_DOCUMENTS_H

#include <pappl/pappl.h>

#include <cstdint>
#include <string>

#include "document_formats.h"
#include "ghostscript.h"

namespace kpa {

// PAPPL MIME filter for application/pdf.
bool PrintPdf(pappl_job_t *job, pappl_device_t *device, void *cbdata);
// Prints the PDF file for the job; tmpDir is the job's private folder (Ghostscript's TMPDIR).
bool PrintPdfFile(pappl_job_t *job, pappl_device_t *device, const char *file,
                  const std::string &tmpDir);
// PAPPL print-file callback for application/vnd.cups-raster documents.
bool PrintCupsRaster(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);

// Raster pages are relayed when their lines fit these bounds.
constexpr uint64_t kMaxPageBytes = 2ull << 30;  // A4 at 1200 dpi RGB is 0.4 GiB
constexpr uint32_t kMaxLineBytes = 1u << 20;    // 100 inches at 1200 dpi RGB is 0.36 MB

// Bytes of raster relayed per read and write at most (a single longer line goes alone): bands
// this size keep the pipes to and from the filter full with few system calls.
constexpr unsigned kRelayBandBytes = 1u << 20;

// Lines in the next band of a page with linesLeft lines to go: as many whole lines as fit
// kRelayBandBytes, at least one, at most linesLeft.
unsigned RelayBandLines(unsigned bytesPerLine, unsigned linesLeft);

// True when a page header describes 8-bit grey or 24-bit RGB lines within the bounds above.
bool PageHeaderSane(const cups_page_header2_t &header);

// The pages to render for PAPPL's first_page/last_page (last_page INT_MAX: to the end).
PageRange JobPageRange(unsigned firstPage, unsigned lastPage);

}  // namespace kpa

#endif
