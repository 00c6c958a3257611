// SPDX-License-Identifier: Apache-2.0
// Band callbacks: each instance's unlock callback copies the halftoned line from its output
// line buffer into the line's row of every plane, from the top, or from the bottom on a
// turned page. The planes start zero and every row is stored once, so a white row is not
// written: the memory behind white rows then stays unused.
#include "band_callbacks.h"

#include <cstring>

#include "job_state.h"
#include "render_instances.h"

namespace {

// Where the callbacks of the page store their lines; set on the main thread before the
// page's first line, read by the instances' threads.
struct BandTarget {
  unsigned char *outLine[kRenderInstances] = {};  // output line buffer of each instance
  unsigned char *planes[kPlaneCount] = {};        // by buffer slot; null when not on the page
  uint64_t rowBytes = 0, rows = 0;
  bool colour = false, turned = false;
  int greyRowLength[2] = {};  // simplex instance 0, the others
};
BandTarget g_target;

// Lines instance i has stored on the current page; its only writer is the instance's thread.
int g_BandLines[kRenderInstances];

bool AllZero(const unsigned char *p, uint64_t n) {
  return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

// Stores n bytes of the line into the row unless they are all white.
void StoreRow(unsigned char *row, const unsigned char *line, uint64_t n) {
  if (!AllZero(line, n)) std::memcpy(row, line, n);
}

// Stores the line in instance i's output line buffer: page line n = i + kRenderInstances k
// for its k-th line, into row n (row H - 1 - n on a turned page). A line past the last row is
// dropped.
void StoreBandLine(int i, bool simplexInstance0) {
  const BandTarget &t = g_target;
  const uint64_t b = t.rowBytes, h = t.rows;
  const unsigned char *out = t.outLine[i];
  const uint64_t n =
      static_cast<uint64_t>(i) + uint64_t{kRenderInstances} * static_cast<uint64_t>(g_BandLines[i]);
  if (!out || n >= h) return;
  const uint64_t row = t.turned ? h - 1 - n : n;
  for (Plane p : kPlanesBySlot) {
    if (!PlaneOnPage(p, t.colour)) continue;
    unsigned char *base = t.planes[RowOf(p).slot];
    if (!base) continue;
    unsigned char *dst = base + row * b;
    if (t.colour) {
      // The output line holds the planes in slot order, B bytes each.
      StoreRow(dst, out + RowOf(p).slot * b, b);
    } else {
      const int m = t.greyRowLength[simplexInstance0 ? 0 : 1];
      const uint64_t copy = m <= 0 ? 0 : (static_cast<uint64_t>(m) < b ? m : b);
      StoreRow(dst, out + (t.turned ? b - copy : 0), copy);
    }
  }
  ++g_BandLines[i];
}

}  // namespace

bool IsTurnedPage(const Job &job) {
  return (job.imagerotationflag == 1) != (job.g_DuplexMode == 1 && job.Page % 2 == 1);
}

void PlaceBandStarts(const Job &job, const PageState &page) {
  BandTarget t;
  const PageBuffers &buffers = page.buffers;
  for (int i = 0; i < kRenderInstances; ++i) t.outLine[i] = buffers.one_bitlinebuff[i];
  for (int slot = 0; slot < kPlaneCount; ++slot) t.planes[slot] = buffers.plane[slot].one_bitbuff;
  t.rowBytes = buffers.g_PlaneRowBytes;
  t.rows = buffers.g_PlaneRows;
  t.colour = page.OutputColorID != 0;
  t.turned = IsTurnedPage(job);
  const uint32_t margin = job.PaperWidthMarginInPixel[job.pagemodel];
  t.greyRowLength[0] = GreyRowLength(margin, job.dpi, true);
  t.greyRowLength[1] = GreyRowLength(margin, job.dpi, false);
  g_target = t;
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
  return g_target.outLine[0];
}
unsigned char *LockBuffer1(void) {
  return g_target.outLine[1];
}
unsigned char *LockBuffer2(void) {
  return g_target.outLine[2];
}
unsigned char *LockBuffer3(void) {
  return g_target.outLine[3];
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
