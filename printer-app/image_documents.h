// SPDX-License-Identifier: Apache-2.0
// JPEG documents decoded here (libjpeg) so that an image that is too large or damaged gets a
// clear job message; the pixels then go through PAPPL's own image placement and scaling
// (papplJobFilterImage) into the raster callbacks. Documents of an unknown type end with a
// clear message too.
#ifndef PRINTER_APP_IMAGE_DOCUMENTS_H
#define PRINTER_APP_IMAGE_DOCUMENTS_H

#include <pappl/pappl.h>

#include <string>

namespace kpa {

// Width, height and components of a JPEG from its frame header; false when the bytes hold
// no frame header (not a JPEG, or damaged before it).
bool JpegDimensions(const std::string &bytes, unsigned *width, unsigned *height,
                    unsigned *components);

// Why an image of w x h x components cannot be printed under PAPPL's limits ("" when it can).
std::string ImageTooLargeReason(unsigned width, unsigned height, unsigned components,
                                size_t maxBytes, int maxWidth, int maxHeight);

// PAPPL MIME filters.
bool PrintJpeg(pappl_job_t *job, pappl_device_t *device, void *cbdata);
bool RejectUnknownFormat(pappl_job_t *job, pappl_device_t *device, void *cbdata);

}  // namespace kpa

#endif
