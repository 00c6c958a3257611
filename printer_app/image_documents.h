// SPDX-License-Identifier: Apache-2.0
// JPEG and PNG documents decoded here (libjpeg, libpng) within PAPPL's image size limits, so
// that an image that is too large, cut short or damaged ends its job with a clear message; the
// pixels then go through PAPPL's own image placement and scaling (papplJobFilterImage) into
// the raster callbacks. Documents of an unknown type end with a
// clear message too.
#ifndef PRINTER_APP_IMAGE_DOCUMENTS_H
#define PRINTER_APP_IMAGE_DOCUMENTS_H

#include <pappl/pappl.h>

#include <string>

namespace kpa {

// What an image's header says.
struct ImageInfo {
  unsigned width = 0, height = 0;
  unsigned components = 1;  // 1 grey, 3 colour (as decoded)
  int ppi = 200;            // pixels per inch
};

// Width, height and components of a JPEG (libjpeg's header read) or a PNG (libpng's); false
// when the bytes hold no such header (another format, or damaged before it).
bool JpegDimensions(const std::string &bytes, unsigned *width, unsigned *height,
                    unsigned *components);
bool PngDimensions(const std::string &bytes, unsigned *width, unsigned *height,
                   unsigned *components);

// Why an image of w x h x components cannot be printed under PAPPL's limits ("" when it can).
std::string ImageTooLargeReason(unsigned width, unsigned height, unsigned components,
                                size_t maxBytes, int maxWidth, int maxHeight);

// PAPPL MIME filters.
bool PrintJpeg(pappl_job_t *job, pappl_device_t *device, void *cbdata);
bool PrintPng(pappl_job_t *job, pappl_device_t *device, void *cbdata);
bool RejectUnknownFormat(pappl_job_t *job, pappl_device_t *device, void *cbdata);

}  // namespace kpa

#endif
