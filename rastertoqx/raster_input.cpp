// SPDX-License-Identifier: Apache-2.0
#include "raster_input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

ssize_t ReadSource(void *ctx, unsigned char *buf, size_t bytes) {
  RasterSource *src = static_cast<RasterSource *>(ctx);
  ssize_t got;
  if (src->data) {
    std::size_t left = src->size - src->pos;
    got = static_cast<ssize_t>(bytes < left ? bytes : left);
    std::memcpy(buf, src->data + src->pos, static_cast<std::size_t>(got));
    src->pos += static_cast<std::size_t>(got);
  } else {
    do {
      got = read(src->fd, buf, bytes);
    } while (got < 0 && errno == EINTR);
  }
  if (got < 0) {
    src->readError = true;
    return -1;
  }
  if (got == 0 && src->eofRequest == 0) src->eofRequest = bytes;
  for (ssize_t i = 0; i < got && src->delivered + static_cast<std::size_t>(i) < 4; ++i)
    src->sync[src->delivered + static_cast<std::size_t>(i)] = buf[i];
  src->delivered += static_cast<std::size_t>(got);
  return got;
}

// Size of a page header in the stream's format: v1 streams ("RaSt") carry the short header,
// Apple raster ("UNIRAST") a 32-byte one.
std::size_t HeaderSize(const RasterSource &src) {
  if (std::memcmp(src.sync, "RaSt", 4) == 0 || std::memcmp(src.sync, "tSaR", 4) == 0)
    return sizeof(cups_page_header_t);
  if (std::memcmp(src.sync, "UNIR", 4) == 0) return 32;
  return sizeof(cups_page_header2_t);
}

}  // namespace

cups_raster_t *OpenRasterSource(RasterSource *src) {
  return cupsRasterOpenIO(ReadSource, src, CUPS_RASTER_READ);
}

HeaderRead ReadPageHeader(cups_raster_t *raster, RasterSource *src, cups_page_header2_t *header) {
  const std::size_t before = src->delivered;
  src->eofRequest = 0;
  if (cupsRasterReadHeader2(raster, header)) return HeaderRead::kPage;
  if (src->readError) return HeaderRead::kCut;
  if (src->eofRequest == 0) return HeaderRead::kInvalid;
  // libcups asks for a whole header at once, less what it has buffered already: the stream
  // ended between pages only when that first request was for a whole header and got nothing.
  if (src->delivered == before && src->eofRequest == HeaderSize(*src)) return HeaderRead::kEnd;
  return HeaderRead::kCut;
}

bool ReadPixelsFully(cups_raster_t *raster, unsigned char *buf, uint32_t bytes) {
  return cupsRasterReadPixels(raster, buf, bytes) == bytes;
}
