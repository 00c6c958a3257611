// SPDX-License-Identifier: Apache-2.0
// A job's precomputed tables and the line renderer: one raster line in, the halftoned
// C, M, Y, K lines (or the K line of a grey page) out. Everything a line needs is built in
// BuildJobTables; RenderLine allocates nothing and touches only its job's tables.
#ifndef KAVREN_COLORLIB_RENDER_H
#define KAVREN_COLORLIB_RENDER_H

#include <cstdint>
#include <vector>

#include "records.h"
#include "tone.h"

namespace vxr {

struct JobTables {
  PageKind kind = PageKind::kColour;
  int width = 0;
  bool grayGuarantee = false;
  int sat256 = 256;  // saturation factor x 256; 256 leaves colours as they are
  // Level tables hold the dot level XOR 0x80, so that levels and thresholds compare as
  // signed bytes.
  std::uint8_t density[256];     // raster value -> density, brightness and contrast applied
  std::uint8_t ucr[256];         // grey component -> amount taken off C, M, Y
  std::uint8_t toneCMY[3][256];  // C, M, Y density -> level
  std::uint8_t kFromGrey[256];   // grey component -> K level (black generation)
  std::uint8_t kNeutral[256];    // density of a neutral pixel -> K level (grey guarantee)
  std::uint8_t greyLevel[256];   // grey page: raster value -> K level
  int tile = 0;                  // threshold tile side (power of two)
  // Per plane, tile x tile thresholds XOR 0x80, each row stored in groups of 8 with the
  // order inside the group reversed (index x ^ 7), the same order as the level rows.
  std::vector<std::uint8_t> thresholds[kPlaneCount];
  // Level rows of the line being rendered, in the group-reversed order.
  std::vector<std::uint8_t> levels[kPlaneCount];
};

// Builds all tables of a job (the one place that allocates).
void BuildJobTables(const RenderSettings &settings, const Adjustments &adj, int tonerMode,
                    JobTables *t);
// Rebuilds the output curves for another toner mode.
void BuildToneTables(const RenderSettings &settings, const Adjustments &adj, int tonerMode,
                     JobTables *t);

// Bytes of the output line: 4 x width/8 for a colour page, width/8 for a grey page.
int OutputLineBytes(const JobTables &t);

// Renders one line: pixels holds width RGB triplets (colour) or width grey bytes, 255 white;
// pageRow is the line's row on the page, which places it in the screens; out receives
// OutputLineBytes bytes, a set bit is a dot, most significant bit leftmost.
void RenderLine(JobTables &t, const std::uint8_t *pixels, long pageRow, std::uint8_t *out);

}  // namespace vxr

#endif
