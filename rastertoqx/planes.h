// SPDX-License-Identifier: Apache-2.0
// The four planes of a page and every order they appear in, one row per plane: the plane
// code (the compression's numbering K, C, M, Y and the order its threads start in), the slot
// of the plane in the page buffers (C, M, Y, K), the field of its compressed length in the
// page-start block and its place in the page's stream (Y, M, C, K). A grey page has only K.
#ifndef RASTERTOQX_PLANES_H
#define RASTERTOQX_PLANES_H

#include <cstddef>

#include "command_blocks.h"

// Plane codes.
enum Plane : int { kPlaneK = 0, kPlaneC = 1, kPlaneM = 2, kPlaneY = 3 };

inline constexpr int kPlaneCount = 4;

struct PlaneRow {
  Plane code;
  char letter;
  int slot;                 // index of the plane in the page buffers
  std::size_t lengthField;  // offset of its compressed length in gdiStartPage
  int streamPosition;       // 0 for the plane sent first after the page-start block
};

// Indexed by plane code.
inline constexpr PlaneRow kPlaneRows[kPlaneCount] = {
    {kPlaneK, 'K', 3, SP_LEN_K, 3},
    {kPlaneC, 'C', 0, SP_LEN_C, 2},
    {kPlaneM, 'M', 1, SP_LEN_M, 1},
    {kPlaneY, 'Y', 2, SP_LEN_Y, 0},
};

constexpr const PlaneRow &RowOf(Plane p) {
  return kPlaneRows[p];
}

namespace planes_detail {

struct PlaneOrder {
  Plane at[kPlaneCount];
  constexpr const Plane *begin() const { return at; }
  constexpr const Plane *end() const { return at + kPlaneCount; }
  constexpr Plane operator[](int i) const { return at[i]; }
};

// The planes sorted by the row member key.
constexpr PlaneOrder SortedBy(int PlaneRow::*key) {
  PlaneOrder order{};
  for (const PlaneRow &r : kPlaneRows) order.at[r.*key] = r.code;
  return order;
}

constexpr bool IsPermutation(int PlaneRow::*key) {
  bool seen[kPlaneCount] = {};
  for (const PlaneRow &r : kPlaneRows) {
    if (r.*key < 0 || r.*key >= kPlaneCount || seen[r.*key]) return false;
    seen[r.*key] = true;
  }
  return true;
}

constexpr bool CodesAreIndices() {
  for (int i = 0; i < kPlaneCount; ++i)
    if (kPlaneRows[i].code != i) return false;
  return true;
}

}  // namespace planes_detail

static_assert(planes_detail::CodesAreIndices(), "kPlaneRows is indexed by plane code");
static_assert(planes_detail::IsPermutation(&PlaneRow::slot), "one plane per buffer slot");
static_assert(planes_detail::IsPermutation(&PlaneRow::streamPosition),
              "one plane per stream position");

// The planes in buffer slot order (C, M, Y, K) and in the order of the page's stream
// (Y, M, C, K).
inline constexpr planes_detail::PlaneOrder kPlanesBySlot = planes_detail::SortedBy(&PlaneRow::slot);
inline constexpr planes_detail::PlaneOrder kPlanesInStream =
    planes_detail::SortedBy(&PlaneRow::streamPosition);
// Every plane in code order (K, C, M, Y).
inline constexpr planes_detail::PlaneOrder kPlanesByCode = {{kPlaneK, kPlaneC, kPlaneM, kPlaneY}};

// True when the plane is part of a page of that kind (grey pages have K only).
constexpr bool PlaneOnPage(Plane p, bool colour) {
  return colour || p == kPlaneK;
}

#endif
