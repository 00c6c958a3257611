// SPDX-License-Identifier: Apache-2.0
// Clustered-dot screens. Each plane has its own screen angle (C 15, M 75, Y 0, K 45 degrees)
// so that the planes form rosettes instead of beating against each other. A screen is a
// square threshold tile that repeats across the page; its cell lattice is spanned by
// (i, j) and (-j, i) in units of tile/(i^2 + j^2), so the tile holds whole cells and the
// screen runs on without a seam. At 1200 dpi the tile doubles, keeping the line frequency.
#ifndef KAVREN_COLORLIB_SCREEN_H
#define KAVREN_COLORLIB_SCREEN_H

#include <cstdint>

#include "records.h"

namespace vxr {

struct ScreenGeometry {
  int tile;  // tile side in pixels (a power of two, multiple of 16)
  int i, j;  // cells across the tile along x and y; angle atan2(j, i)
};

// Tile side at 600 dpi.
inline constexpr int kTile600 = 64;

// Screen of a plane; scale 1 at 600 dpi, 2 at 1200 dpi.
ScreenGeometry ScreenFor(ScreenKind kind, Plane plane, int scale);

// Cell period in pixels and angle in degrees of a screen.
double CellPeriod(const ScreenGeometry &g);
double ScreenAngle(const ScreenGeometry &g);

// Fills tile x tile thresholds (row-major) with values 0..254: a dot is set where the
// level (0..255) is greater than the threshold. Dots grow from the cell centres as round
// dots; every cell takes its next pixel in turn (in a dispersed order of the cells), so
// the dots grow evenly and the tile gives tile^2 grey steps instead of the few of one cell.
void BuildThresholdTile(const ScreenGeometry &g, std::uint8_t *tile);

}  // namespace vxr

#endif
