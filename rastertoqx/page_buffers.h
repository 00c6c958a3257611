// SPDX-License-Identifier: Apache-2.0
// Buffers of the page being rendered: allocated per page after the geometry step and
// released when the page is finished or dropped.
#ifndef RASTERTOQX_PAGE_BUFFERS_H
#define RASTERTOQX_PAGE_BUFFERS_H

#include <cstdint>
#include <string>

#include "planes.h"

// Line buffers of the four rendering instances: FW x 3 bytes (colour) or FW bytes (grey).
extern unsigned char *g_LineBuffer[4];
extern uint32_t g_LineBufferBytes;
// Output line buffers the colour library fills: 4 x B bytes (C, M, Y, K) or B bytes (grey).
extern unsigned char *one_bitlinebuff0, *one_bitlinebuff1, *one_bitlinebuff2, *one_bitlinebuff3;
// One-bit planes, B x H bytes each; a grey page has only K.
extern unsigned char *one_bitbuffC, *one_bitbuffM, *one_bitbuffY, *one_bitbuffK;
// Compressed planes (capacity JbigCompressCap*) with their write cursors and lengths.
extern unsigned char *JbigCompressDataC, *JbigCompressDataM, *JbigCompressDataY, *JbigCompressDataK;
extern unsigned char *pJbigCompressDataC, *pJbigCompressDataM, *pJbigCompressDataY,
    *pJbigCompressDataK;
extern uint32_t JbigCompressDataLenC, JbigCompressDataLenM, JbigCompressDataLenY,
    JbigCompressDataLenK;
extern uint64_t JbigCompressCapC, JbigCompressCapM, JbigCompressCapY, JbigCompressCapK;

// The buffers of one plane.
struct PlaneBuffers {
  unsigned char **bits;    // one-bit plane, B x H
  unsigned char **packed;  // compressed plane
  unsigned char **cursor;  // write cursor into packed
  uint32_t *length;        // compressed length
  uint64_t *capacity;      // bytes allocated behind packed
};
// Indexed by buffer slot.
inline constexpr PlaneBuffers kPlaneBuffers[kPlaneCount] = {
    {&one_bitbuffC, &JbigCompressDataC, &pJbigCompressDataC, &JbigCompressDataLenC,
     &JbigCompressCapC},
    {&one_bitbuffM, &JbigCompressDataM, &pJbigCompressDataM, &JbigCompressDataLenM,
     &JbigCompressCapM},
    {&one_bitbuffY, &JbigCompressDataY, &pJbigCompressDataY, &JbigCompressDataLenY,
     &JbigCompressCapY},
    {&one_bitbuffK, &JbigCompressDataK, &pJbigCompressDataK, &JbigCompressDataLenK,
     &JbigCompressCapK},
};
constexpr const PlaneBuffers &BuffersOf(Plane p) {
  return kPlaneBuffers[RowOf(p).slot];
}

extern uint32_t g_PlaneRowBytes;  // B = FWPaperWidthInPixel / 8
extern uint32_t g_PlaneRows;      // H = cupsHeight

// Allocates the buffers of a page of width fw pixels and h lines. withLines adds the line
// and output line buffers (not for the filler page). Line buffers start white (0xFF),
// planes zero. Returns false with a reason in err when the size overflows or memory
// runs out; nothing stays allocated then.
bool AllocatePageBuffers(bool colour, uint32_t fw, uint32_t h, bool withLines, std::string *err);
// Releases every page buffer; safe to call when none are allocated.
void ReleasePageBuffers();
// Grows the compressed plane to newCap bytes, keeping its content. Returns the new start,
// or null when memory runs out (the old buffer stays).
unsigned char *GrowCompressedPlane(Plane p, uint64_t newCap);

#endif
