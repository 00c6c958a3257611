// SPDX-License-Identifier: Apache-2.0
// The raster stream's bytes come through a read callback of our own, so that the page loop
// can tell a stream that ends after a complete page from one cut inside a page header or
// line, and a read error from the end of the data.
#ifndef RASTERTOQX_RASTER_INPUT_H
#define RASTERTOQX_RASTER_INPUT_H

#include <cups/raster.h>

#include <cstddef>
#include <cstdint>

// Where the raster bytes come from (a descriptor, or bytes in memory) and what the reads saw.
struct RasterSource {
  int fd = -1;                          // read when data is null
  const unsigned char *data = nullptr;  // or these size bytes
  std::size_t size = 0, pos = 0;
  unsigned char sync[4] = {};  // the stream's first four bytes
  std::size_t delivered = 0;   // bytes handed to libcups so far
  std::size_t eofRequest = 0;  // bytes asked for by the read that met the end (0: none yet)
  bool readError = false;      // a read failed (not the end of the data)
};

// Opens the raster stream for reading over src (which must outlive the stream).
cups_raster_t *OpenRasterSource(RasterSource *src);

enum class HeaderRead {
  kPage,     // a page header was read
  kEnd,      // the stream ended after a complete page (or held none)
  kCut,      // the stream ended, or a read failed, inside the header
  kInvalid,  // a complete header that libcups refused
};

// Reads the next page header and tells which of the four cases it was.
HeaderRead ReadPageHeader(cups_raster_t *raster, RasterSource *src, cups_page_header2_t *header);

// Reads exactly bytes bytes of pixel data; false when the stream ends or a read fails first.
bool ReadPixelsFully(cups_raster_t *raster, unsigned char *buf, uint32_t bytes);

#endif
