// SPDX-License-Identifier: Apache-2.0
#include "document_formats.h"

#include <cstring>
#include <initializer_list>

namespace kpa {
namespace {

// Length of the UTF-8 sequence led by b (0: not a lead byte).
size_t Utf8Length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

bool AllowedControl(unsigned char b) {
  return b == '\t' || b == '\n' || b == '\f' || b == '\r' || b == '\b';
}

}  // namespace

bool IsCupsRaster(const unsigned char *header, size_t size) {
  static const char *const kSyncs[] = {"RaSt", "tSaR", "RaS2", "2SaR", "RaS3", "3SaR"};
  if (size < 4) return false;
  if (size >= 8 && std::memcmp(header, "RaS2PwgR", 8) == 0) return false;  // PWG raster
  for (const char *s : kSyncs)
    if (std::memcmp(header, s, 4) == 0) return true;
  return false;
}

bool LooksLikeText(const unsigned char *b, size_t size) {
  if (size == 0) return false;
  for (size_t i = 0; i < size;) {
    size_t len = Utf8Length(b[i]);
    if (len == 0) return false;
    if (len == 1) {
      if ((b[i] < 0x20 && !AllowedControl(b[i])) || b[i] == 0x7F) return false;
      ++i;
      continue;
    }
    for (size_t k = 1; k < len; ++k) {
      if (i + k >= size) return true;  // cut by the end of the header
      if ((b[i + k] & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

const char *SniffDocumentFormat(const unsigned char *header, size_t size) {
  if (IsCupsRaster(header, size)) return kCupsRasterType;
  // Raster formats PAPPL reads itself are never text, even where their headers look like it.
  for (const char *own : {"RaS2PwgR", "UNIRAST"})
    if (size >= std::strlen(own) && std::memcmp(header, own, std::strlen(own)) == 0) return nullptr;
  if (LooksLikeText(header, size)) return "text/plain";
  return nullptr;
}

}  // namespace kpa
