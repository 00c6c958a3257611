// Band callbacks: each instance's unlock callback copies the halftoned line from its output
// line buffer into the line's row of every plane, from the top, or from the bottom on a
// turned page.
#include "band_callbacks.h"

#include <cstring>

#include "geometry.h"
#include "job_state.h"
#include "page_buffers.h"

unsigned char *pOffsetC0, *pOffsetC1, *pOffsetC2, *pOffsetC3;
unsigned char *pOffsetM0, *pOffsetM1, *pOffsetM2, *pOffsetM3;
unsigned char *pOffsetY0, *pOffsetY1, *pOffsetY2, *pOffsetY3;
unsigned char *pOffsetK0, *pOffsetK1, *pOffsetK2, *pOffsetK3;

namespace {

// Lines instance i has stored on the current page; its only writer is the instance's thread.
int g_BandLines[4];

// Row pointers of instance i, by buffer slot (C, M, Y, K).
unsigned char **const kRowPointers[4][kPlaneCount] = {
    {&pOffsetC0, &pOffsetM0, &pOffsetY0, &pOffsetK0},
    {&pOffsetC1, &pOffsetM1, &pOffsetY1, &pOffsetK1},
    {&pOffsetC2, &pOffsetM2, &pOffsetY2, &pOffsetK2},
    {&pOffsetC3, &pOffsetM3, &pOffsetY3, &pOffsetK3},
};
unsigned char **const kOutputLines[4] = {&one_bitlinebuff0, &one_bitlinebuff1, &one_bitlinebuff2,
                                         &one_bitlinebuff3};

// Stores the line in instance i's output line buffer: page line n = i + 4k for its k-th
// line, into row n (row H - 1 - n on a turned page). A line past the last row is dropped.
void StoreBandLine(int i, bool simplexInstance0) {
  const uint64_t b = g_PlaneRowBytes, h = g_PlaneRows;
  const unsigned char *out = *kOutputLines[i];
  const uint64_t n = static_cast<uint64_t>(i) + 4ull * static_cast<uint64_t>(g_BandLines[i]);
  if (!out || n >= h) return;
  const bool turned = IsTurnedPage();
  const uint64_t row = turned ? h - 1 - n : n;
  const bool colour = OutputColorID != 0;
  for (Plane p : kPlanesBySlot) {
    if (!PlaneOnPage(p, colour)) continue;
    const int slot = RowOf(p).slot;
    unsigned char *base = *BuffersOf(p).bits;
    if (!base) continue;
    unsigned char *dst = base + row * b;
    if (colour) {
      // The output line holds the planes in slot order, B bytes each.
      std::memcpy(dst, out + slot * b, b);
    } else {
      const int m = GreyRowLength(PaperWidthMarginInPixel[pagemodel], dpi, simplexInstance0);
      const uint64_t copy = m <= 0 ? 0 : (static_cast<uint64_t>(m) < b ? m : b);
      std::memcpy(dst, out + (turned ? b - copy : 0), copy);
    }
    // Upright pages leave the pointer at the instance's next row, turned pages at the row
    // just written; never past the plane's end.
    const uint64_t next = turned ? row : (row + 4 < h ? row + 4 : h);
    *kRowPointers[i][slot] = base + next * b;
  }
  ++g_BandLines[i];
}

}  // namespace

bool IsTurnedPage() {
  return (imagerotationflag == 1) != (g_DuplexMode == 1 && Page % 2 == 1);
}

void PlaceBandStarts() {
  const uint64_t bh = static_cast<uint64_t>(g_PlaneRowBytes) * g_PlaneRows;
  const bool turned = IsTurnedPage();
  const bool colour = OutputColorID != 0;
  for (Plane p : kPlanesBySlot) {
    const int slot = RowOf(p).slot;
    unsigned char *base = *BuffersOf(p).bits;
    unsigned char *start = nullptr;
    if (base && PlaneOnPage(p, colour)) start = turned ? base + bh : base;
    for (int i = 0; i < 4; ++i) *kRowPointers[i][slot] = start;
  }
  for (int &lines : g_BandLines) lines = 0;
}

int GreyRowLength(uint32_t margin, int dpi, bool simplexInstance0) {
  const int64_t w = margin, d = dpi;
  if (simplexInstance0) return static_cast<int>(d * 8 * (w / 8 + 1) / 600 / 8);
  return static_cast<int>(w * d / 4800 + 1);
}

int BandLinesStored(int instance) {
  return g_BandLines[instance];
}

unsigned char *LockBuffer(void) {
  return one_bitlinebuff0;
}
unsigned char *LockBuffer1(void) {
  return one_bitlinebuff1;
}
unsigned char *LockBuffer2(void) {
  return one_bitlinebuff2;
}
unsigned char *LockBuffer3(void) {
  return one_bitlinebuff3;
}
void UnlockBuffer(void) {
  StoreBandLine(0, true);
}
void UnlockBuffer1(void) {
  StoreBandLine(1, false);
}
void UnlockBuffer2(void) {
  StoreBandLine(2, false);
}
void UnlockBuffer3(void) {
  StoreBandLine(3, false);
}
void dupUnlockBuffer(void) {
  StoreBandLine(0, false);
}
void dupUnlockBuffer1(void) {
  StoreBandLine(1, false);
}
void dupUnlockBuffer2(void) {
  StoreBandLine(2, false);
}
void dupUnlockBuffer3(void) {
  StoreBandLine(3, false);
}
