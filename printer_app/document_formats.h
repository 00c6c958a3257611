// SPDX-License-Identifier: Apache-2.0
// What a document is, from its first bytes: for PAPPL's detection callback, which sees the
// documents sent as application/octet-stream that PAPPL's own detection does not know.
#ifndef PRINTER_APP_DOCUMENT_FORMATS_H
#define PRINTER_APP_DOCUMENT_FORMATS_H

#include <cstddef>

namespace kpa {

constexpr const char *kCupsRasterType = "application/vnd.cups-raster";

// True when the bytes start a CUPS raster stream (any of its sync words).
bool IsCupsRaster(const unsigned char *header, size_t size);

// True when the bytes read as text: UTF-8 (a sequence cut at the end is allowed) without
// control characters other than tab, line feed, form feed, carriage return and backspace.
bool LooksLikeText(const unsigned char *bytes, size_t size);

// The format of a document's first bytes: CUPS raster, plain text, or nullptr (PAPPL then
// takes it as application/octet-stream, which the application refuses to print).
const char *SniffDocumentFormat(const unsigned char *header, size_t size);

}  // namespace kpa

#endif
