// SPDX-License-Identifier: Apache-2.0
#include "page_limits.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace {

constexpr const char *kColorSpaceNames[] = {
    "W",      "RGB",    "RGBA",   "K",    "CMY",   "YMC",   "CMYK",
    "YMCK",   "KCMY",   "KCMYcm", "GMCK", "GMCS",  "WHITE", "GOLD",
    "SILVER", "CIEXYZ", "CIELab", "RGBW", "sGray", "sRGB",  "AdobeRGB",
};

// The colour spaces our colour modes produce: grey for 8 bits per pixel, RGB for 24.
bool ColorSpaceFits(uint32_t bitsPerPixel, uint32_t space) {
  if (bitsPerPixel == 8) return space == CUPS_CSPACE_W || space == CUPS_CSPACE_SW;
  if (bitsPerPixel == 24) return space == CUPS_CSPACE_RGB || space == CUPS_CSPACE_SRGB;
  return true;  // other depths are refused with their own message
}

bool PaperFits(uint32_t w, uint32_t l, const PageLimits &lim) {
  return (w <= lim.maxWidthPt && l <= lim.maxLengthPt) ||
         (w <= lim.maxLengthPt && l <= lim.maxWidthPt);
}

std::string Format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

}  // namespace

const char *ColorSpaceName(uint32_t space) {
  constexpr uint32_t n = sizeof kColorSpaceNames / sizeof kColorSpaceNames[0];
  return space < n ? kColorSpaceNames[space] : "unknown";
}

std::string CheckPageHeader(const cups_page_header2_t &h, const PageLimits &lim) {
  const uint32_t w = h.PageSize[0], l = h.PageSize[1], r = h.HWResolution[0];
  if (w == 0 || l == 0 || !PaperFits(w, l, lim))
    return Format("Unsupported page: paper of %u x %u points (the printer takes at most %u x %u)",
                  w, l, lim.maxWidthPt, lim.maxLengthPt);
  // Pixel sizes at the page's resolution must stay within the largest paper at the printers'
  // highest resolution; this bounds every buffer of the page.
  const uint64_t maxPixels = uint64_t{lim.maxLengthPt} * kMaxPrinterDpi / 72;
  const uint64_t widthPixels = uint64_t{w} * r / 72;
  if (r == 0 || widthPixels > maxPixels || h.cupsHeight > maxPixels)
    return Format("Unsupported page: %" PRIu64 " pixels by %u lines at %u dpi (at most %" PRIu64
                  " each)",
                  widthPixels, h.cupsHeight, r, maxPixels);
  const uint32_t space = HeaderEnum(h.cupsColorSpace);
  if (!ColorSpaceFits(h.cupsBitsPerPixel, space))
    return Format("Unsupported raster: colour space %s (%u) at %u bits per pixel (%s expected)",
                  ColorSpaceName(space), space, h.cupsBitsPerPixel,
                  h.cupsBitsPerPixel == 8 ? "W or sGray" : "RGB or sRGB");
  if (h.NumCopies > lim.maxCopies)
    return Format("Unsupported job: %u copies (at most %u)", h.NumCopies, lim.maxCopies);
  return {};
}
