// SPDX-License-Identifier: Apache-2.0
// Hostile and broken documents for the printer application's tests: images whose headers
// claim other sizes, images cut short, CUPS raster with chosen header fields, and a PDF that
// keeps Ghostscript busy for a very long time.
#ifndef TESTS_PRINTER_APP_DOCUMENT_FIXTURES_H
#define TESTS_PRINTER_APP_DOCUMENT_FIXTURES_H

#include <cups/raster.h>

#include <string>

namespace kt {

// A colour JPEG of w x h pixels (Ghostscript's jpeg device).
std::string ColourJpeg(const std::string &dir, int w, int h);
// The JPEG with its frame header claiming width x height, and a fill byte (0xFF, which JPEG
// allows before any marker) in front of the frame header when fillByte is set.
std::string JpegClaiming(const std::string &jpeg, unsigned width, unsigned height, bool fillByte);

// A colour PNG of w x h pixels (Ghostscript's png16m device).
std::string ColourPng(const std::string &dir, int w, int h);
// The PNG with its IHDR claiming width x height (its CRC recomputed).
std::string PngClaiming(const std::string &png, unsigned width, unsigned height);

// One page of CUPS raster: header as given (the remaining fields zero), lines of zero bytes.
std::string CupsRasterPage(const cups_page_header2_t &header);
// A header for an 8-bit grey page of w x h pixels at 600 dpi on a pageWidthPt x pageLengthPt page.
cups_page_header2_t GreyHeader(unsigned w, unsigned h, unsigned pageWidthPt, unsigned pageLengthPt);

// The PDF as Ghostscript's raster device (pwgraster, urf) renders it at dpi on an A6 page;
// returns out, or "" when Ghostscript failed.
std::string A6RasterOf(const std::string &pdf, const std::string &device, int dpi,
                       const std::string &out);

// A one-page PDF whose page fills the page `fills` times (Ghostscript renders it for minutes).
std::string SlowPdf(const std::string &path, int fills);

}  // namespace kt

#endif
