// SPDX-License-Identifier: Apache-2.0
#include "page_buffers.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

unsigned char *g_LineBuffer[4];
uint32_t g_LineBufferBytes = 0;
unsigned char *one_bitlinebuff0, *one_bitlinebuff1, *one_bitlinebuff2, *one_bitlinebuff3;
unsigned char *one_bitbuffC, *one_bitbuffM, *one_bitbuffY, *one_bitbuffK;
unsigned char *JbigCompressDataC, *JbigCompressDataM, *JbigCompressDataY, *JbigCompressDataK;
unsigned char *pJbigCompressDataC, *pJbigCompressDataM, *pJbigCompressDataY, *pJbigCompressDataK;
uint32_t JbigCompressDataLenC, JbigCompressDataLenM, JbigCompressDataLenY, JbigCompressDataLenK;
uint64_t JbigCompressCapC, JbigCompressCapM, JbigCompressCapY, JbigCompressCapK;
uint32_t g_PlaneRowBytes = 0;
uint32_t g_PlaneRows = 0;

namespace {

struct FreeDeleter {
  void operator()(unsigned char *p) const { std::free(p); }
};
using Buffer = std::unique_ptr<unsigned char, FreeDeleter>;

// Owns the memory behind the page buffer pointers above.
struct PageStorage {
  Buffer line[4], outLine[4];
  Buffer plane[kPlaneCount], packed[kPlaneCount];  // by buffer slot
};
PageStorage g_storage;

Buffer Allocate(std::size_t n, bool zero) {
  if (n == 0) n = 1;
  return Buffer(static_cast<unsigned char *>(zero ? std::calloc(n, 1) : std::malloc(n)));
}

void ClearPointers() {
  for (auto &p : g_LineBuffer) p = nullptr;
  one_bitlinebuff0 = one_bitlinebuff1 = one_bitlinebuff2 = one_bitlinebuff3 = nullptr;
  for (const PlaneBuffers &p : kPlaneBuffers) {
    *p.bits = *p.packed = *p.cursor = nullptr;
    *p.length = 0;
    *p.capacity = 0;
  }
  g_LineBufferBytes = 0;
}

}  // namespace

void ReleasePageBuffers() {
  g_storage = PageStorage{};
  ClearPointers();
}

bool AllocatePageBuffers(bool colour, uint32_t fw, uint32_t h, bool withLines, std::string *err) {
  ReleasePageBuffers();
  const uint64_t b = fw / 8;
  const uint64_t plane = b * h;
  const uint64_t lineBytes = static_cast<uint64_t>(fw) * (colour ? 3 : 1);
  // Every buffer size must fit the 32-bit fields of the page-start block.
  const uint64_t raw = plane * (colour ? 4 : 1);
  if (raw > std::numeric_limits<uint32_t>::max() ||
      lineBytes > std::numeric_limits<uint32_t>::max()) {
    if (err) *err = "page too large (" + std::to_string(fw) + " x " + std::to_string(h) + ")";
    return false;
  }
  bool ok = true;
  if (withLines) {
    for (int i = 0; i < 4 && ok; ++i) {
      g_storage.line[i] = Allocate(lineBytes, false);
      g_storage.outLine[i] = Allocate(b * (colour ? 4 : 1), true);
      ok = g_storage.line[i] && g_storage.outLine[i];
      if (ok) std::memset(g_storage.line[i].get(), 0xFF, lineBytes);
    }
  }
  for (Plane p : kPlanesBySlot) {
    if (!ok || !PlaneOnPage(p, colour)) continue;
    const int slot = RowOf(p).slot;
    g_storage.plane[slot] = Allocate(plane, true);
    g_storage.packed[slot] = Allocate(plane, false);
    ok = g_storage.plane[slot] && g_storage.packed[slot];
  }
  if (!ok) {
    ReleasePageBuffers();
    if (err)
      *err = "cannot allocate the page buffers (" + std::to_string(fw) + " x " + std::to_string(h) +
             ")";
    return false;
  }
  for (int i = 0; i < 4; ++i) g_LineBuffer[i] = g_storage.line[i].get();
  g_LineBufferBytes = static_cast<uint32_t>(withLines ? lineBytes : 0);
  one_bitlinebuff0 = g_storage.outLine[0].get();
  one_bitlinebuff1 = g_storage.outLine[1].get();
  one_bitlinebuff2 = g_storage.outLine[2].get();
  one_bitlinebuff3 = g_storage.outLine[3].get();
  for (int slot = 0; slot < kPlaneCount; ++slot) {
    const PlaneBuffers &p = kPlaneBuffers[slot];
    *p.bits = g_storage.plane[slot].get();
    *p.packed = *p.cursor = g_storage.packed[slot].get();
    *p.capacity = *p.packed ? plane : 0;
  }
  g_PlaneRowBytes = static_cast<uint32_t>(b);
  g_PlaneRows = h;
  return true;
}

// The compressed planes can grow past B x H (a stream of a noisy plane can be longer
// than the plane itself); GrowCompressedPlane hands the storage to jbig_compress.
unsigned char *GrowCompressedPlane(Plane plane, uint64_t newCap) {
  Buffer &b = g_storage.packed[RowOf(plane).slot];
  unsigned char *p = static_cast<unsigned char *>(std::realloc(b.get(), newCap));
  if (!p) return nullptr;
  b.release();
  b.reset(p);
  return p;
}
