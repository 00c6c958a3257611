// SPDX-License-Identifier: Apache-2.0
// Buffers of the page being rendered: allocated per page after the geometry step and
// released when the page is finished or dropped.
#ifndef RASTERTOQX_PAGE_BUFFERS_H
#define RASTERTOQX_PAGE_BUFFERS_H

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "planes.h"
#include "render_instances.h"
#include "zero_pages.h"

// The buffers of one plane. The pointers belong to the page's PageBuffers.
struct PlaneBuffer {
  unsigned char *one_bitbuff = nullptr;        // one-bit plane, B x H
  unsigned char *JbigCompressData = nullptr;   // compressed plane
  unsigned char *pJbigCompressData = nullptr;  // write cursor into JbigCompressData
  uint32_t JbigCompressDataLen = 0;            // compressed length
  uint64_t JbigCompressCap = 0;                // bytes allocated behind JbigCompressData
  bool overflowed = false;  // the stream did not fit: memory ran out or past 32 bits
};

class PageBuffers {
 public:
  PageBuffers() = default;
  PageBuffers(const PageBuffers &) = delete;
  PageBuffers &operator=(const PageBuffers &) = delete;

  // Allocates the buffers of a page of width fw pixels and h lines. withLines adds the line
  // and output line buffers (not for the filler page). Line buffers start white (0xFF),
  // planes zero, in pages of their own that stay unused until a row is written. Returns false with
  // a reason in err when the size overflows or memory runs out; nothing stays allocated then.
  bool Allocate(bool colour, uint32_t fw, uint32_t h, bool withLines, std::string *err);
  // Releases every buffer; safe to call when none are allocated.
  void Release();

  PlaneBuffer &of(Plane p) { return plane[RowOf(p).slot]; }
  const PlaneBuffer &of(Plane p) const { return plane[RowOf(p).slot]; }

  // Hands the first rows of plane p back to the system: they read as zero from now on.
  void DiscardRows(Plane p, uint64_t rows);

  // Empties the compressed plane for a new stream.
  void ResetCompressed(Plane p);
  // Appends to the compressed plane, growing it when the stream would pass its end (a
  // stream of a noisy plane can be longer than the plane itself). Once the stream does not
  // fit, the plane is marked overflowed and further bytes are dropped.
  void AppendCompressed(Plane p, const unsigned char *data, std::size_t len);

  // Line buffers of the rendering instances: FW x 3 bytes (colour) or FW bytes (grey).
  unsigned char *g_LineBuffer[kRenderInstances] = {};
  uint32_t g_LineBufferBytes = 0;
  // Output line buffers the colour library fills: 4 x B bytes (C, M, Y, K) or B bytes (grey).
  unsigned char *one_bitlinebuff[kRenderInstances] = {};
  // Indexed by buffer slot; a grey page has only K.
  PlaneBuffer plane[kPlaneCount];
  uint32_t g_PlaneRowBytes = 0;  // B = FWPaperWidthInPixel / 8
  uint32_t g_PlaneRows = 0;      // H = cupsHeight

 private:
  struct FreeDeleter {
    void operator()(unsigned char *p) const { std::free(p); }
  };
  using Buffer = std::unique_ptr<unsigned char, FreeDeleter>;
  Buffer line_[kRenderInstances], outLine_[kRenderInstances];
  ZeroPages bits_[kPlaneCount];  // by buffer slot
  Buffer packed_[kPlaneCount];
};

#endif
