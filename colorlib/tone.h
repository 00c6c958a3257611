// SPDX-License-Identifier: Apache-2.0
// Tone curves and colour-conversion tables of a job: input curve (brightness, contrast),
// black generation and under-colour removal, per-plane output curves (image type, colour
// balance, toner mode). All tables have 256 entries indexed by an 8-bit value.
#ifndef KAVREN_COLORLIB_TONE_H
#define KAVREN_COLORLIB_TONE_H

#include <cstdint>

#include "records.h"

namespace vxr {

// Rendering intent of an image type.
struct ImageStyle {
  double gamma;       // output density = input density ^ gamma (below 1 darkens mid-tones)
  double sCurve;      // 0 linear, up to 1 a full smoothstep contrast curve
  double chromaGain;  // saturation factor before the user's chroma
  double gcrStart;    // density (0..1) at which black generation starts
  double ucrShare;    // share of the generated black removed from C, M and Y
};

// Style of an "ImageType" code (0-4, others as 0); the complementary conversion has its own.
const ImageStyle &ImageStyleFor(int imageType, bool complementary);

// Density factor of a toner mode, 1 for mode 0 and lower for each more economical mode;
// modes outside 0..3 are clamped.
double TonerScale(int tonerMode);

// Output curve of one plane: density 0..255 in, dot level 0..255 out. 0 stays 0 (paper
// white takes no toner), the curve never falls.
void BuildToneCurve(const ImageStyle &style, BalanceSteps balance, int tonerMode,
                    std::uint8_t out[256]);

// Input curve on raster values (255 white): brightness and contrast, both -100..100;
// white and black stay fixed.
void BuildInputCurve(int brightness, int contrast, std::uint8_t out[256]);

// Black generation from the grey component k = min(C, M, Y) and the amount ucr[k] <= k
// taken off C, M and Y. The complementary conversion generates no black.
void BuildBlackGeneration(const ImageStyle &style, bool complementary, std::uint8_t kgen[256],
                          std::uint8_t ucr[256]);

// Saturation factor x 256 from the style and the user's chroma (-100..100).
int ChromaFactor256(const ImageStyle &style, int chroma);

}  // namespace vxr

#endif
