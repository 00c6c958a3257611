// SPDX-License-Identifier: Apache-2.0
// Decoding of the two records a caller hands to the colour library: the 80-byte rendering
// record (InitVXRCMS) and the 96-byte adjustment record (StartAdjustJob). Both live in the
// caller's memory in host byte order; fields are read at their named offsets.
#ifndef KAVREN_COLORLIB_RECORDS_H
#define KAVREN_COLORLIB_RECORDS_H

#include <cstdint>

#include "vxrcms_abi.h"

namespace vxr {

enum class PageKind { kColour, kGrey };
enum class ScreenKind { kStandard, kFiner, kSmoother };

// Output planes in the order of the output line: C, M, Y, K.
enum Plane { kPlaneC = 0, kPlaneM = 1, kPlaneY = 2, kPlaneK = 3, kPlaneCount = 4 };

// Widest line accepted (pixels); bounds the per-job allocations.
inline constexpr int kMaxWidth = 1 << 16;

// Render flags of the rendering record.
inline constexpr std::uint32_t kFlagComplementary = 0x48;  // low byte 0x48 instead of 0x44
inline constexpr std::uint32_t kFlagGrayGuarantee = 0x2000;
// Bits of the resolution and screen word.
inline constexpr std::uint32_t kRes1200Bit = 0x400;
inline constexpr std::uint32_t kScreenMask = 0x300;

// Refusals of ParseRenderRecord (returned as the InitVXRCMS result).
enum RecordError {
  kErrNullRecord = -1,
  kErrBadWidth = -2,  // 0, above kMaxWidth or not a multiple of 8
  kErrUnknownKind = -3,
  kErrNoCallbacks = -4
};

// What the library keeps of a rendering record.
struct RenderSettings {
  VXRLockCallback lock = nullptr;
  VXRUnlockCallback unlock = nullptr;
  std::uint32_t flags = 0;
  int width = 0;      // pixels per line
  int imageType = 0;  // 0 TextPhoto, 1 Photo, 2 WebPages, 3 Graphics, 4 POP
  int scale = 1;      // 1 at 600 dpi, 2 at 1200 dpi
  ScreenKind screen = ScreenKind::kStandard;
  PageKind kind = PageKind::kColour;
  bool complementary = false;
  bool grayGuarantee = false;
};

// Fills *out from an 80-byte rendering record; returns 0 or a RecordError.
int ParseRenderRecord(const void *record, RenderSettings *out);

// Screen selected by the resolution and screen word.
ScreenKind ScreenFromWord(std::uint32_t resScreen);

// Index of the four-entry arrays of the adjustment record that applies to raster content.
inline constexpr int kAdjustImage = 1;
// Adjustment flags.
inline constexpr std::uint32_t kAdjBalanceSet = 8;
inline constexpr std::uint32_t kAdjBrightnessSet = 4;

// One colour's balance: steps -3..+3 for low, mid and high densities.
struct BalanceSteps {
  int low = 0, mid = 0, high = 0;
};

// Copy of an adjustment record.
struct Adjustments {
  std::uint32_t flags = 0;
  int brightness = 0;             // -100..100
  int contrast[4] = {};           // background, image, graphic, text; -100..100
  int chroma[4] = {};             // background, image, graphic, text; -100..100
  std::uint32_t balance[4] = {};  // K, C, M, Y words
};

Adjustments ParseAdjustRecord(const void *record);

// Nibble code 1,2,3,0,4,5,6 -> step -3,-2,-1,0,+1,+2,+3; other codes give 0.
int BalanceStepFromNibble(unsigned nibble);
// Word T(High)*256 + T(Mid)*16 + T(Low) -> steps.
BalanceSteps DecodeBalanceWord(std::uint32_t word);
// Balance steps of an output plane, honouring the "balance set" flag.
BalanceSteps BalanceForPlane(const Adjustments &adj, Plane plane);

}  // namespace vxr

#endif
