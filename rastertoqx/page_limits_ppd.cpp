// SPDX-License-Identifier: Apache-2.0
#include <cstdlib>
#include <utility>

#include "page_limits.h"

namespace {

uint32_t Points(float v) {
  if (!(v > 0)) return 0;
  return v >= float{kFallbackMaxPaperPt} ? kFallbackMaxPaperPt : static_cast<uint32_t>(v + 0.5f);
}

}  // namespace

PageLimits ReadPageLimits(ppd_file_t *ppd) {
  PageLimits lim;
  if (!ppd) return lim;
  uint32_t shortSide = 0, longSide = 0;
  auto take = [&](float w, float l) {
    uint32_t a = Points(w), b = Points(l);
    if (a > b) std::swap(a, b);
    if (a > shortSide) shortSide = a;
    if (b > longSide) longSide = b;
  };
  if (ppd->variable_sizes) take(ppd->custom_max[0], ppd->custom_max[1]);
  for (int i = 0; i < ppd->num_sizes; ++i) take(ppd->sizes[i].width, ppd->sizes[i].length);
  if (shortSide > 0 && longSide > 0) {
    lim.maxWidthPt = shortSide;
    lim.maxLengthPt = longSide;
  }
  if (ppd_attr_t *a = ppdFindAttr(ppd, "cupsMaxCopies", nullptr); a && a->value) {
    long v = std::strtol(a->value, nullptr, 10);
    if (v > 0) lim.maxCopies = v > long{kMaxCopiesField} ? kMaxCopiesField : uint32_t(v);
  }
  return lim;
}
