// SPDX-License-Identifier: Apache-2.0
// Band callbacks: each instance's unlock callback copies the halftoned line from its output
// line buffer into the line's row of every plane, from the top, or from the bottom on a
// turned page.
#include "band_callbacks.h"

#include <cstring>

#include "geometry.h"
#include "job_state.h"
#include "page_buffers.h"

namespace {

// Lines instance i has stored on the current page; its only writer is the instance's thread.
int g_BandLines[4];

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
    unsigned char *base = *BuffersOf(p).bits;
    if (!base) continue;
    unsigned char *dst = base + row * b;
    if (colour) {
      // The output line holds the planes in slot order, B bytes each.
      std::memcpy(dst, out + RowOf(p).slot * b, b);
    } else {
      const int m = GreyRowLength(PaperWidthMarginInPixel[pagemodel], dpi, simplexInstance0);
      const uint64_t copy = m <= 0 ? 0 : (static_cast<uint64_t>(m) < b ? m : b);
      std::memcpy(dst, out + (turned ? b - copy : 0), copy);
    }
  }
  ++g_BandLines[i];
}

}  // namespace

bool IsTurnedPage() {
  return (imagerotationflag == 1) != (g_DuplexMode == 1 && Page % 2 == 1);
}

void PlaceBandStarts() {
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
