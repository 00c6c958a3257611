// SPDX-License-Identifier: Apache-2.0
#include "screen.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace vxr {
namespace {

struct CellVector {
  int i, j;
};

// Cell vectors per screen and plane (C, M, Y, K) on the 600 dpi tile of 64 pixels.
// Standard ~4.1 pixels (about 145 lines per inch), finer ~3.4 (175), smoother ~5.1 (118).
constexpr CellVector kScreens[3][kPlaneCount] = {
    {{15, 4}, {4, 15}, {15, 0}, {11, 11}},  // standard
    {{18, 5}, {5, 18}, {19, 0}, {13, 13}},  // finer
    {{12, 3}, {3, 12}, {13, 0}, {9, 9}},    // smoother gradation
};

int ScreenRow(ScreenKind kind) {
  switch (kind) {
    case ScreenKind::kFiner:
      return 1;
    case ScreenKind::kSmoother:
      return 2;
    default:
      return 0;
  }
}

}  // namespace

ScreenGeometry ScreenFor(ScreenKind kind, Plane plane, int scale) {
  const CellVector v = kScreens[ScreenRow(kind)][plane];
  return {kTile600 * std::clamp(scale, 1, 2), v.i, v.j};
}

double CellPeriod(const ScreenGeometry &g) {
  return g.tile / std::hypot(g.i, g.j);
}

double ScreenAngle(const ScreenGeometry &g) {
  return std::atan2(g.j, g.i) * 180.0 / M_PI;
}

void BuildThresholdTile(const ScreenGeometry &g, std::uint8_t *tile) {
  const int n = g.tile;
  const int count = n * n;
  const long q = static_cast<long>(g.i) * g.i + static_cast<long>(g.j) * g.j;  // cells per tile
  std::vector<double> spot(count);
  std::vector<long> cell(count);  // canonical cell of each pixel
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      // Pixel centre in cell coordinates; integer points are cell centres.
      const double px = x + 0.5, py = y + 0.5;
      const double u = (g.i * px + g.j * py) / n;
      const double v = (-g.j * px + g.i * py) / n;
      // Round dot: highest at the cell centre, lowest at the cell corners.
      spot[y * n + x] = std::cos(2.0 * M_PI * u) + std::cos(2.0 * M_PI * v);
      // The cell centre (a, b) lies at n/q * (i a - j b, j a + i b); taken modulo the tile,
      // the pieces of a cell cut by the tile edge are one cell.
      const long a = std::lround(u), b = std::lround(v);
      const long cx = ((g.i * a - g.j * b) % q + q) % q;
      const long cy = ((g.j * a + g.i * b) % q + q) % q;
      cell[y * n + x] = cx * q + cy;
    }
  }
  // Rank of every pixel inside its cell, by spot value.
  std::vector<int> order(count);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int p, int r) {
    return cell[p] != cell[r] ? cell[p] < cell[r] : spot[p] > spot[r];
  });
  std::vector<double> key(count);
  std::vector<long> cellIds;
  for (int k = 0, rank = 0; k < count; ++k, ++rank) {
    if (k == 0 || cell[order[k]] != cell[order[k - 1]]) {
      rank = 0;
      cellIds.push_back(cell[order[k]]);
    }
    key[order[k]] = rank;
  }
  // The cells take their next pixel in turn, in a dispersed order (a two-dimensional
  // golden-ratio sequence over the cell centres), so all dots grow evenly and no
  // low-frequency pattern forms across the tile.
  std::vector<double> turn(cellIds.size());
  for (size_t c = 0; c < cellIds.size(); ++c) {
    const double cx = static_cast<double>(cellIds[c] / q), cy = static_cast<double>(cellIds[c] % q);
    turn[c] = std::fmod(cx * 0.7548776662466927 + cy * 0.5698402909980532, 1.0);
  }
  for (int p = 0; p < count; ++p) {
    const size_t c = static_cast<size_t>(std::lower_bound(cellIds.begin(), cellIds.end(), cell[p]) -
                                         cellIds.begin());
    key[p] += turn[c];
  }
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int p, int r) { return key[p] < key[r]; });
  for (int rank = 0; rank < count; ++rank)
    tile[order[rank]] = static_cast<std::uint8_t>(static_cast<long>(rank) * 255 / count);
}

}  // namespace vxr
