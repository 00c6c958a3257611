// SPDX-License-Identifier: Apache-2.0
// Writing decoded pages and planes as image files: PNG through libpng, PBM (P4) directly.
#ifndef TOOLS_IMAGE_FILES_H
#define TOOLS_IMAGE_FILES_H

#include <cstdint>
#include <string>

#include "qx_stream.h"

namespace qx {

// Fills row y of the image: width x channels bytes (1 = grey, 3 = RGB).
using PngRowFn = void (*)(const void *ctx, uint32_t y, unsigned char *row);

// Writes an 8-bit grey (channels 1) or RGB (channels 3) PNG row by row. False with err.
bool WritePng(const std::string &path, uint32_t width, uint32_t height, int channels, PngRowFn rows,
              const void *ctx, std::string *err);

// Writes a bi-level plane as a binary PBM (1 = black, as in the plane). False with err.
bool WritePbm(const std::string &path, const Bitmap &plane, std::string *err);

}  // namespace qx

#endif
