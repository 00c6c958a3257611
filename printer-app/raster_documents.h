// SPDX-License-Identifier: Apache-2.0
// Documents that reach the filter as CUPS raster without PAPPL's raster callbacks: PDF,
// rendered by Ghostscript at the job's resolution and colour space, and CUPS raster files
// sent as they are. Both relay the pages line by line into the filter.
#ifndef PRINTER_APP_RASTER_DOCUMENTS_H
#define PRINTER_APP_RASTER_DOCUMENTS_H

#include <pappl/pappl.h>

#include <string>
#include <vector>

namespace kpa {

constexpr const char *kCupsRasterType = "application/vnd.cups-raster";

// True when the bytes start a CUPS raster stream (any of its sync words).
bool IsCupsRaster(const unsigned char *header, size_t size);

// PAPPL MIME filter for application/pdf.
bool PrintPdf(pappl_job_t *job, pappl_device_t *device, void *cbdata);
// PAPPL print-file callback for application/vnd.cups-raster documents.
bool PrintCupsRaster(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device);

// Ghostscript's arguments for a PDF: CUPS raster of widthPt x lengthPt points at dpi, grey
// (cupsColorSpace 18) or RGB (1), 8 bits, on standard output.
std::vector<std::string> GhostscriptArgs(const std::string &gs, const std::string &pdf, int widthPt,
                                         int lengthPt, int dpi, bool grey);

}  // namespace kpa

#endif
