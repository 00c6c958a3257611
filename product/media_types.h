// SPDX-License-Identifier: Apache-2.0
// The media types: one row each, in the order the PPDs and the printer application list them.
#ifndef PRODUCT_MEDIA_TYPES_H
#define PRODUCT_MEDIA_TYPES_H

#include <array>
#include <cstdint>
#include <string_view>

namespace product {

struct MediaType {
  const char *ppd;         // PPD MediaType choice ("Plain")
  const char *label;       // PPD text ("Plain Paper")
  const char *ipp;         // IPP media-type keyword ("stationery")
  unsigned cupsMediaType;  // the choice's cupsMediaType in the raster header
  uint8_t code;            // media code of the page-start block
};

inline constexpr std::array kMediaTypes = {
    MediaType{"Plain", "Plain Paper", "stationery", 0, 1},
    MediaType{"Thick", "Thick Paper", "stationery-heavyweight", 1, 2},
    MediaType{"Covers", "Covers", "cardstock", 2, 3},
    MediaType{"Labels", "Labels", "labels", 3, 4},
    MediaType{"Envelope", "Envelopes", "envelope", 4, 5},
};

constexpr const MediaType *FindMediaTypeByPpd(std::string_view ppd) {
  for (const MediaType &t : kMediaTypes)
    if (ppd == t.ppd) return &t;
  return nullptr;
}

constexpr const MediaType *FindMediaTypeByIpp(std::string_view ipp) {
  for (const MediaType &t : kMediaTypes)
    if (ipp == t.ipp) return &t;
  return nullptr;
}

constexpr const MediaType *FindMediaTypeByCupsType(unsigned cupsMediaType) {
  for (const MediaType &t : kMediaTypes)
    if (cupsMediaType == t.cupsMediaType) return &t;
  return nullptr;
}

// The default media type: the PPDs' default choice, and the one of unknown values.
inline constexpr const MediaType &kDefaultMediaType = kMediaTypes[0];
// The media type the filter marks to resolve conflicting options.
inline constexpr const MediaType &kConflictMediaType = *FindMediaTypeByPpd("Covers");

}  // namespace product

#endif
