// SPDX-License-Identifier: Apache-2.0
#include "tone.h"

#include <algorithm>
#include <cmath>

namespace vxr {
namespace {

// Rendering intents of "ImageType" 0-4: text with photos keeps black text on K; photos
// keep highlight detail and light black generation; web pages and POP are more vivid.
constexpr ImageStyle kImageStyles[] = {
    {1.00, 0.10, 1.00, 0.35, 0.90},  // 0 TextPhoto
    {1.05, 0.00, 1.00, 0.55, 0.70},  // 1 Photo
    {0.95, 0.05, 1.10, 0.40, 0.80},  // 2 WebPages
    {1.00, 0.00, 1.05, 0.25, 1.00},  // 3 Graphics
    {0.90, 0.20, 1.25, 0.40, 0.80},  // 4 POP
};
// Plain complementary conversion: linear curves, no black generation.
constexpr ImageStyle kComplementaryStyle = {1.00, 0.00, 1.00, 1.00, 0.00};

// Density factor of toner modes 0 (normal) to 3 (most economical).
constexpr double kTonerScale[] = {1.00, 0.88, 0.76, 0.64};

// Density change per balance step at the centre of its band.
constexpr double kBalanceStep = 0.04;
// Band centres of low, mid and high densities; each band is a raised cosine of this half width.
constexpr double kBandCentre[3] = {0.25, 0.50, 0.75};
constexpr double kBandHalfWidth = 0.25;

double Smoothstep(double x) {
  return x * x * (3.0 - 2.0 * x);
}

double Band(double x, double centre) {
  const double d = (x - centre) / kBandHalfWidth;
  if (d <= -1.0 || d >= 1.0) return 0.0;
  return 0.5 * (1.0 + std::cos(M_PI * d));
}

std::uint8_t ToByte(double v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

}  // namespace

const ImageStyle &ImageStyleFor(int imageType, bool complementary) {
  if (complementary) return kComplementaryStyle;
  if (imageType < 0 || imageType > 4) imageType = 0;
  return kImageStyles[imageType];
}

double TonerScale(int tonerMode) {
  return kTonerScale[std::clamp(tonerMode, 0, 3)];
}

void BuildToneCurve(const ImageStyle &style, BalanceSteps balance, int tonerMode,
                    std::uint8_t out[256]) {
  const int steps[3] = {balance.low, balance.mid, balance.high};
  const double scale = TonerScale(tonerMode);
  std::uint8_t prev = 0;
  out[0] = 0;
  for (int i = 1; i < 256; ++i) {
    const double x = i / 255.0;
    double y = std::pow(x, style.gamma);
    y += style.sCurve * (Smoothstep(y) - y);
    for (int b = 0; b < 3; ++b) y += kBalanceStep * steps[b] * Band(x, kBandCentre[b]);
    const std::uint8_t v = ToByte(y * scale);
    prev = std::max(prev, v);
    out[i] = prev;
  }
}

void BuildInputCurve(int brightness, int contrast, std::uint8_t out[256]) {
  const double gamma = std::exp2(-std::clamp(brightness, -100, 100) / 100.0);
  const double k = std::clamp(contrast, -100, 100) / 100.0;
  for (int i = 0; i < 256; ++i) {
    double x = std::pow(i / 255.0, gamma);
    x += k * (Smoothstep(x) - x);
    out[i] = ToByte(x);
  }
  out[0] = 0;
  out[255] = 255;
}

void BuildBlackGeneration(const ImageStyle &style, bool complementary, std::uint8_t kgen[256],
                          std::uint8_t ucr[256]) {
  for (int k = 0; k < 256; ++k) {
    double g = 0.0;
    const double x = k / 255.0;
    if (!complementary && x > style.gcrStart) {
      const double t = (x - style.gcrStart) / (1.0 - style.gcrStart);
      g = t * t;
    }
    kgen[k] = ToByte(g);
    ucr[k] = static_cast<std::uint8_t>(std::min<long>(k, std::lround(kgen[k] * style.ucrShare)));
  }
}

int ChromaFactor256(const ImageStyle &style, int chroma) {
  const double s = style.chromaGain * (1.0 + std::clamp(chroma, -100, 100) / 200.0);
  return static_cast<int>(std::lround(s * 256.0));
}

}  // namespace vxr
