// SPDX-License-Identifier: Apache-2.0
// Limits a page header must keep before anything is sized from it: the paper the printers
// take, the pixel sizes that follow, the colour spaces the PPD's colour modes produce and the
// number of copies. Header fields of enum type are read as plain integers, since a hostile
// stream can hold any value there.
#ifndef RASTERTOQX_PAGE_LIMITS_H
#define RASTERTOQX_PAGE_LIMITS_H

#include <cups/ppd.h>
#include <cups/raster.h>

#include <cstdint>
#include <cstring>
#include <string>

// Largest paper side when the PPD names no maximum: 5 m in points.
constexpr uint32_t kFallbackMaxPaperPt = 14173;
// The printers' highest resolution; line widths and line counts are bounded at it.
constexpr uint32_t kMaxPrinterDpi = 1200;
// Copies when the PPD has no "cupsMaxCopies" (the CUPS default), and the ceiling of the job
// header's copy field (16 bits in the job-start block).
constexpr uint32_t kDefaultMaxCopies = 9999;
constexpr uint32_t kMaxCopiesField = 65535;

struct PageLimits {
  uint32_t maxWidthPt = kFallbackMaxPaperPt;   // largest paper, short side
  uint32_t maxLengthPt = kFallbackMaxPaperPt;  // and long side
  uint32_t maxCopies = kDefaultMaxCopies;
};

// The PPD's largest paper (custom size maximum and every listed size) and "cupsMaxCopies".
PageLimits ReadPageLimits(ppd_file_t *ppd);

// An enum field of the page header as the integer the stream holds.
template <class E>
uint32_t HeaderEnum(const E &field) {
  static_assert(sizeof(E) == sizeof(uint32_t));
  uint32_t v;
  std::memcpy(&v, &field, sizeof v);
  return v;
}

// The header asks for collated copies (Collate is exactly CUPS_TRUE).
inline bool HeaderCollated(const cups_page_header2_t &h) {
  return HeaderEnum(h.Collate) == CUPS_TRUE;
}

// Name of a cupsColorSpace value ("W", "RGB", "K", ...; "unknown" past the table).
const char *ColorSpaceName(uint32_t space);

// Empty when the header keeps the limits; otherwise the reason, for an "ERROR: " line.
std::string CheckPageHeader(const cups_page_header2_t &h, const PageLimits &limits);

#endif
