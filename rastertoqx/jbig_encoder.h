// SPDX-License-Identifier: Apache-2.0
// The filter's own JBIG encoder of a one-bit plane: one bi-level image, a single resolution
// layer, the two-line template without adaptive moves, stripes of 128 lines each ended by
// a coder reset (SDRST). Its bytes are those of JBIG-KIT with the options LRLTWO, DELAY_AT and
// SDRST, 128 lines per stripe, mx = my = 0.
#ifndef RASTERTOQX_JBIG_ENCODER_H
#define RASTERTOQX_JBIG_ENCODER_H

#include <cstddef>

using JbigOutput = void (*)(unsigned char *start, std::size_t len, void *context);
// Told after each stripe how many lines of the plane are coded; the encoder reads none of
// them again.
using JbigLinesCoded = void (*)(unsigned long lines, void *context);

// Lines per stripe of the encoded planes.
inline constexpr unsigned long kJbigStripeLines = 128;

// Encodes the width x height plane (rows of (width + 7) / 8 bytes, the first pixel in the
// high bit, 1 = black; bits past the width are ignored) and hands the stream to out in
// pieces, and after each stripe its line count to coded (when given), both with context.
// Returns false, with nothing written, when its two line buffers cannot be allocated.
bool EncodeJbigPlane(const unsigned char *plane, unsigned long width, unsigned long height,
                     JbigOutput out, void *context, JbigLinesCoded coded = nullptr);

#endif
