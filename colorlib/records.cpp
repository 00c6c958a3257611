// SPDX-License-Identifier: Apache-2.0
#include "records.h"

#include <algorithm>
#include <cstring>

namespace vxr {
namespace {

std::uint32_t GetU32(const unsigned char *p, int offset) {
  std::uint32_t v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

std::int32_t GetI32(const unsigned char *p, int offset) {
  std::int32_t v;
  std::memcpy(&v, p + offset, sizeof v);
  return v;
}

int ClampPercent(std::int32_t v) {
  return std::clamp<std::int32_t>(v, -100, 100);
}

struct KindBytes {
  unsigned char bytes[4];
  PageKind kind;
};
constexpr KindBytes kKinds[] = {
    {{2, 4, 1, 1}, PageKind::kColour},  // RGB in, CMYK out
    {{1, 9, 1, 1}, PageKind::kGrey},    // grey in, K out
};

// Balance word index of each output plane (the record orders them K, C, M, Y).
constexpr int kBalanceIndex[kPlaneCount] = {1, 2, 3, 0};

}  // namespace

ScreenKind ScreenFromWord(std::uint32_t resScreen) {
  switch (resScreen & kScreenMask) {
    case 0x300:
      return ScreenKind::kSmoother;
    case 0x200:
      return ScreenKind::kFiner;
    default:
      return ScreenKind::kStandard;
  }
}

int ParseRenderRecord(const void *record, RenderSettings *out) {
  if (!record || !out) return kErrNullRecord;
  const auto *p = static_cast<const unsigned char *>(record);
  RenderSettings s;
  std::memcpy(&s.lock, p + VXR_OFF_LOCK, sizeof s.lock);
  std::memcpy(&s.unlock, p + VXR_OFF_UNLOCK, sizeof s.unlock);
  if (!s.lock || !s.unlock) return kErrNoCallbacks;
  const std::uint32_t width = GetU32(p, VXR_OFF_WIDTH);
  if (width == 0 || width % 8 != 0 || width > static_cast<std::uint32_t>(kMaxWidth))
    return kErrBadWidth;
  s.width = static_cast<int>(width);
  const KindBytes *kind = nullptr;
  for (const auto &k : kKinds)
    if (std::memcmp(k.bytes, p + VXR_OFF_KIND, 4) == 0) kind = &k;
  if (!kind) return kErrUnknownKind;
  s.kind = kind->kind;
  s.flags = GetU32(p, VXR_OFF_FLAGS);
  s.complementary = (s.flags & 0xFF) == kFlagComplementary;
  s.grayGuarantee = (s.flags & kFlagGrayGuarantee) != 0;
  const std::uint32_t imageType = GetU32(p, VXR_OFF_IMAGETYPE);
  s.imageType = imageType <= 4 ? static_cast<int>(imageType) : 0;
  const std::uint32_t resScreen = GetU32(p, VXR_OFF_RESSCREEN);
  s.scale = (resScreen & kRes1200Bit) ? 2 : 1;
  s.screen = ScreenFromWord(resScreen);
  *out = s;
  return 0;
}

Adjustments ParseAdjustRecord(const void *record) {
  Adjustments a;
  if (!record) return a;
  const auto *p = static_cast<const unsigned char *>(record);
  a.flags = GetU32(p, ADJ_OFF_FLAGS);
  a.brightness = ClampPercent(GetI32(p, ADJ_OFF_BRIGHTNESS));
  for (int i = 0; i < 4; ++i) {
    a.contrast[i] = ClampPercent(GetI32(p, ADJ_OFF_CONTRAST + 4 * i));
    a.chroma[i] = ClampPercent(GetI32(p, ADJ_OFF_CHROMA + 4 * i));
    a.balance[i] = GetU32(p, ADJ_OFF_BALANCE + 4 * i);
  }
  return a;
}

int BalanceStepFromNibble(unsigned nibble) {
  constexpr int kSteps[7] = {0, -3, -2, -1, 1, 2, 3};
  return nibble < 7 ? kSteps[nibble] : 0;
}

BalanceSteps DecodeBalanceWord(std::uint32_t word) {
  return {BalanceStepFromNibble(word & 0xF), BalanceStepFromNibble((word >> 4) & 0xF),
          BalanceStepFromNibble((word >> 8) & 0xF)};
}

BalanceSteps BalanceForPlane(const Adjustments &adj, Plane plane) {
  if (!(adj.flags & kAdjBalanceSet)) return {};
  return DecodeBalanceWord(adj.balance[kBalanceIndex[plane]]);
}

}  // namespace vxr
