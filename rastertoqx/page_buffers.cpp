// SPDX-License-Identifier: Apache-2.0
#include "page_buffers.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

unsigned char *AllocateBytes(std::size_t n, bool zero) {
  if (n == 0) n = 1;
  return static_cast<unsigned char *>(zero ? std::calloc(n, 1) : std::malloc(n));
}

}  // namespace

void PageBuffers::Release() {
  for (int i = 0; i < kRenderInstances; ++i) {
    line_[i].reset();
    outLine_[i].reset();
    g_LineBuffer[i] = one_bitlinebuff[i] = nullptr;
  }
  for (int slot = 0; slot < kPlaneCount; ++slot) {
    bits_[slot].Free();
    packed_[slot].reset();
    plane[slot] = PlaneBuffer{};
  }
  g_LineBufferBytes = 0;
}

bool PageBuffers::Allocate(bool colour, uint32_t fw, uint32_t h, bool withLines, std::string *err) {
  Release();
  const uint64_t b = fw / 8;
  const uint64_t planeBytes = b * h;
  const uint64_t lineBytes = static_cast<uint64_t>(fw) * (colour ? 3 : 1);
  // Every buffer size must fit the 32-bit fields of the page-start block.
  const uint64_t raw = planeBytes * (colour ? 4 : 1);
  if (raw > std::numeric_limits<uint32_t>::max() ||
      lineBytes > std::numeric_limits<uint32_t>::max()) {
    if (err) *err = "page too large (" + std::to_string(fw) + " x " + std::to_string(h) + ")";
    return false;
  }
  bool ok = true;
  if (withLines) {
    for (int i = 0; i < kRenderInstances && ok; ++i) {
      line_[i].reset(AllocateBytes(lineBytes, false));
      outLine_[i].reset(AllocateBytes(b * (colour ? 4 : 1), true));
      ok = line_[i] && outLine_[i];
      if (ok) std::memset(line_[i].get(), 0xFF, lineBytes);
    }
  }
  for (Plane p : kPlanesBySlot) {
    if (!ok || !PlaneOnPage(p, colour)) continue;
    const int slot = RowOf(p).slot;
    packed_[slot].reset(AllocateBytes(planeBytes, false));
    ok = bits_[slot].Map(planeBytes) && packed_[slot];
  }
  if (!ok) {
    Release();
    if (err)
      *err = "cannot allocate the page buffers (" + std::to_string(fw) + " x " + std::to_string(h) +
             ")";
    return false;
  }
  for (int i = 0; i < kRenderInstances; ++i) {
    g_LineBuffer[i] = line_[i].get();
    one_bitlinebuff[i] = outLine_[i].get();
  }
  g_LineBufferBytes = static_cast<uint32_t>(withLines ? lineBytes : 0);
  for (int slot = 0; slot < kPlaneCount; ++slot) {
    PlaneBuffer &p = plane[slot];
    p.one_bitbuff = bits_[slot].data();
    p.JbigCompressData = p.pJbigCompressData = packed_[slot].get();
    p.JbigCompressCap = p.JbigCompressData ? planeBytes : 0;
  }
  g_PlaneRowBytes = static_cast<uint32_t>(b);
  g_PlaneRows = h;
  return true;
}

void PageBuffers::DiscardRows(Plane p, uint64_t rows) {
  bits_[RowOf(p).slot].Discard(0, rows * g_PlaneRowBytes);
}

void PageBuffers::ResetCompressed(Plane code) {
  PlaneBuffer &p = of(code);
  p.pJbigCompressData = p.JbigCompressData;
  p.JbigCompressDataLen = 0;
  p.overflowed = false;
}

void PageBuffers::AppendCompressed(Plane code, const unsigned char *data, std::size_t len) {
  PlaneBuffer &p = of(code);
  if (p.overflowed) return;
  const uint64_t used = p.JbigCompressDataLen;
  if (used + len > std::numeric_limits<uint32_t>::max()) {  // the length field cannot hold it
    p.overflowed = true;
    return;
  }
  if (used + len > p.JbigCompressCap) {
    const uint64_t cap = std::max<uint64_t>(p.JbigCompressCap * 2, used + len + 65536);
    Buffer &storage = packed_[RowOf(code).slot];
    auto *grown = static_cast<unsigned char *>(std::realloc(storage.get(), cap));
    if (!grown) {
      p.overflowed = true;
      return;
    }
    (void)storage.release();
    storage.reset(grown);
    p.JbigCompressData = grown;
    p.JbigCompressCap = cap;
    p.pJbigCompressData = grown + used;
  }
  std::memcpy(p.pJbigCompressData, data, len);
  p.pJbigCompressData += len;
  p.JbigCompressDataLen += static_cast<uint32_t>(len);
}
