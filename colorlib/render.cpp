// SPDX-License-Identifier: Apache-2.0
#include "render.h"

#include <algorithm>
#include <mutex>

#include "screen.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vxr {
namespace {

constexpr std::uint8_t kBias = 0x80;

// Planes of a page kind: colour C, M, Y, K; grey K only.
int FirstPlane(const JobTables &t) {
  return t.kind == PageKind::kGrey ? kPlaneK : kPlaneC;
}

// Colour line to the four level rows.
template <bool kChroma>
void ConvertColour(JobTables &t, const std::uint8_t *__restrict px) {
  std::uint8_t *__restrict lc = t.levels[kPlaneC].data();
  std::uint8_t *__restrict lm = t.levels[kPlaneM].data();
  std::uint8_t *__restrict ly = t.levels[kPlaneY].data();
  std::uint8_t *__restrict lk = t.levels[kPlaneK].data();
  const std::uint8_t *dens = t.density;
  const std::uint8_t *ucr = t.ucr;
  const std::uint8_t *tc = t.toneCMY[0], *tm = t.toneCMY[1], *ty = t.toneCMY[2];
  const std::uint8_t *kg = t.kFromGrey, *kn = t.kNeutral;
  const bool gg = t.grayGuarantee;
  const int sat = t.sat256;
  const int w = t.width;
  for (int x = 0; x < w; ++x, px += 3) {
    const unsigned r = px[0], g = px[1], b = px[2];
    unsigned c = dens[r], m = dens[g], y = dens[b];
    const unsigned k = std::min(c, std::min(m, y));
    if constexpr (kChroma) {
      c = std::min(255u, k + (((c - k) * sat) >> 8));
      m = std::min(255u, k + (((m - k) * sat) >> 8));
      y = std::min(255u, k + (((y - k) * sat) >> 8));
    }
    const unsigned u = ucr[k];
    const int j = x ^ 7;
    if (gg && r == g && g == b) {
      lc[j] = lm[j] = ly[j] = kBias;
      lk[j] = kn[k];
    } else {
      lc[j] = tc[c - u];
      lm[j] = tm[m - u];
      ly[j] = ty[y - u];
      lk[j] = kg[k];
    }
  }
}

void ConvertGrey(JobTables &t, const std::uint8_t *__restrict px) {
  std::uint8_t *__restrict lk = t.levels[kPlaneK].data();
  const std::uint8_t *lut = t.greyLevel;
  for (int x = 0; x < t.width; ++x) lk[x ^ 7] = lut[px[x]];
}

// Compares a level row with a threshold row (both group-reversed, XOR 0x80) and packs the
// dots 8 to a byte.
void Threshold(const std::uint8_t *levels, const std::uint8_t *thrRow, int tileMask, int width,
               std::uint8_t *out) {
  int x = 0;
#if defined(__SSE2__)
  for (; x + 16 <= width; x += 16) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i *>(levels + x));
    const __m128i th = _mm_loadu_si128(reinterpret_cast<const __m128i *>(thrRow + (x & tileMask)));
    const int mask = _mm_movemask_epi8(_mm_cmpgt_epi8(l, th));
    out[x / 8] = static_cast<std::uint8_t>(mask);
    out[x / 8 + 1] = static_cast<std::uint8_t>(mask >> 8);
  }
#endif
  for (; x < width; x += 8) {
    const std::uint8_t *th = thrRow + (x & tileMask);
    unsigned byte = 0;
    for (int b = 0; b < 8; ++b)
      byte |= static_cast<unsigned>(static_cast<std::int8_t>(levels[x + b]) >
                                    static_cast<std::int8_t>(th[b]))
              << b;
    out[x / 8] = static_cast<std::uint8_t>(byte);
  }
}

// Threshold tiles in the order Threshold reads them (group-reversed, XOR 0x80), built once
// per screen, plane and scale for the life of the library and shared by all jobs.
constexpr int kScreenKinds = 3, kScales = 2;

struct TileCache {
  std::once_flag built[kScreenKinds][kPlaneCount][kScales];
  std::vector<std::uint8_t> tiles[kScreenKinds][kPlaneCount][kScales];
};

int ScreenIndex(ScreenKind kind) {
  return kind == ScreenKind::kFiner ? 1 : (kind == ScreenKind::kSmoother ? 2 : 0);
}

const std::vector<std::uint8_t> &CachedThresholds(ScreenKind kind, Plane plane, int scale) {
  static TileCache cache;
  const int s = std::clamp(scale, 1, 2) - 1, k = ScreenIndex(kind);
  std::vector<std::uint8_t> &tile = cache.tiles[k][plane][s];
  std::call_once(cache.built[k][plane][s], [&] {
    const ScreenGeometry g = ScreenFor(kind, plane, s + 1);
    std::vector<std::uint8_t> natural(static_cast<size_t>(g.tile) * g.tile);
    BuildThresholdTile(g, natural.data());
    tile.resize(natural.size());
    for (size_t i = 0; i < natural.size(); ++i) tile[i ^ 7] = natural[i] ^ kBias;
  });
  return tile;
}

}  // namespace

void BuildToneTables(const RenderSettings &s, const Adjustments &adj, int tonerMode, JobTables *t) {
  const ImageStyle &style = ImageStyleFor(s.imageType, s.complementary);
  std::uint8_t tone[kPlaneCount][256];
  for (int p = 0; p < kPlaneCount; ++p)
    BuildToneCurve(style, BalanceForPlane(adj, static_cast<Plane>(p)), tonerMode, tone[p]);
  std::uint8_t kgen[256];
  BuildBlackGeneration(style, s.complementary, kgen, t->ucr);
  for (int v = 0; v < 256; ++v) {
    for (int p = 0; p < 3; ++p) t->toneCMY[p][v] = tone[p][v] ^ kBias;
    t->kFromGrey[v] = tone[kPlaneK][kgen[v]] ^ kBias;
    t->kNeutral[v] = tone[kPlaneK][v] ^ kBias;
    t->greyLevel[v] = tone[kPlaneK][t->density[v]] ^ kBias;
  }
}

void BuildJobTables(const RenderSettings &s, const Adjustments &adj, int tonerMode, JobTables *t) {
  t->kind = s.kind;
  t->width = s.width;
  t->grayGuarantee = s.grayGuarantee;
  const int brightness = (adj.flags & kAdjBrightnessSet) ? adj.brightness : 0;
  std::uint8_t in[256];
  BuildInputCurve(brightness, adj.contrast[kAdjustImage], in);
  for (int v = 0; v < 256; ++v) t->density[v] = static_cast<std::uint8_t>(255 - in[v]);
  const ImageStyle &style = ImageStyleFor(s.imageType, s.complementary);
  t->sat256 = ChromaFactor256(style, adj.chroma[kAdjustImage]);
  BuildToneTables(s, adj, tonerMode, t);

  const int first = FirstPlane(*t);
  for (int p = 0; p < kPlaneCount; ++p) {
    t->thresholds[p].clear();
    t->levels[p].clear();
  }
  for (int p = first; p < kPlaneCount; ++p) {
    t->tile = ScreenFor(s.screen, static_cast<Plane>(p), s.scale).tile;
    t->thresholds[p] = CachedThresholds(s.screen, static_cast<Plane>(p), s.scale);
    t->levels[p].assign(static_cast<size_t>(s.width), kBias);
  }
}

int OutputLineBytes(const JobTables &t) {
  return (t.kind == PageKind::kGrey ? 1 : kPlaneCount) * (t.width / 8);
}

void RenderLine(JobTables &t, const std::uint8_t *pixels, long pageRow, std::uint8_t *out) {
  if (t.kind == PageKind::kGrey) {
    ConvertGrey(t, pixels);
  } else if (t.sat256 != 256) {
    ConvertColour<true>(t, pixels);
  } else {
    ConvertColour<false>(t, pixels);
  }
  const int tileMask = t.tile - 1;
  const long row = ((pageRow % t.tile) + t.tile) % t.tile;
  const int bytes = t.width / 8;
  const int first = FirstPlane(t);
  for (int p = first; p < kPlaneCount; ++p)
    Threshold(t.levels[p].data(), t.thresholds[p].data() + row * t.tile, tileMask, t.width,
              out + (p - first) * bytes);
}

}  // namespace vxr
