// SPDX-License-Identifier: Apache-2.0
#include "image_documents.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "job_runner.h"

namespace kpa {
namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr info) {
  auto *err = reinterpret_cast<JpegError *>(info->err);
  (*info->err->format_message)(info, err->message);
  std::longjmp(err->jump, 1);
}

// Decodes the whole JPEG into pixels (grey or RGB, 8 bits); false with message. Only plain
// C objects live across setjmp here.
bool DecodeJpeg(const unsigned char *data, size_t size, std::vector<unsigned char> *pixels,
                int *width, int *height, int *depth, int *ppi, char *message, size_t msgSize) {
  jpeg_decompress_struct d;
  JpegError err;
  d.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.message[0] = '\0';
  if (setjmp(err.jump)) {
    std::snprintf(message, msgSize, "%s", err.message);
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&d);
  *width = static_cast<int>(d.output_width);
  *height = static_cast<int>(d.output_height);
  *depth = d.output_components;
  *ppi = d.density_unit == 1 && d.X_density > 0   ? d.X_density
         : d.density_unit == 2 && d.X_density > 0 ? static_cast<int>(d.X_density * 2.54)
                                                  : 200;
  pixels->resize(static_cast<size_t>(*width) * *height * *depth);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = pixels->data() + static_cast<size_t>(d.output_scanline) * *width * *depth;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

std::string ReadAll(const char *path) {
  std::ifstream in(path ? path : "", std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct OptionsDeleter {
  void operator()(pappl_pr_options_t *o) const { papplJobDeletePrintOptions(o); }
};

void FailJob(pappl_job_t *job, pappl_jreason_t reason, const std::string &message) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
  SetJobMessage(job, message);
}

}  // namespace

bool JpegDimensions(const std::string &b, unsigned *width, unsigned *height, unsigned *components) {
  auto u8 = [&](size_t i) { return static_cast<unsigned char>(b[i]); };
  if (b.size() < 4 || u8(0) != 0xFF || u8(1) != 0xD8) return false;
  for (size_t i = 2; i + 4 <= b.size();) {
    if (u8(i) != 0xFF) return false;
    unsigned marker = u8(i + 1);
    size_t len = (static_cast<size_t>(u8(i + 2)) << 8) | u8(i + 3);
    // Start-of-frame markers C0-CF, except DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      if (i + 10 > b.size() || len < 8) return false;
      *height = (u8(i + 5) << 8) | u8(i + 6);
      *width = (u8(i + 7) << 8) | u8(i + 8);
      *components = u8(i + 9);
      return true;
    }
    if (len < 2) return false;
    i += 2 + len;
  }
  return false;
}

std::string ImageTooLargeReason(unsigned width, unsigned height, unsigned components,
                                size_t maxBytes, int maxWidth, int maxHeight) {
  const size_t bytes = static_cast<size_t>(width) * height * (components ? components : 1);
  if (static_cast<long>(width) <= maxWidth && static_cast<long>(height) <= maxHeight &&
      bytes <= maxBytes)
    return {};
  char text[200];
  std::snprintf(text, sizeof text,
                "The image is too large to print (%ux%u pixels; at most %dx%d and %zu MB).", width,
                height, maxWidth, maxHeight, maxBytes >> 20);
  return text;
}

bool PrintJpeg(pappl_job_t *job, pappl_device_t *device, void *) {
  const char *file = JobDocument(job);
  if (!file) return true;
  std::string data = ReadAll(file);
  unsigned w = 0, h = 0, c = 0;
  if (!JpegDimensions(data, &w, &h, &c) || w == 0 || h == 0) {
    FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, "The JPEG image could not be read.");
    return false;
  }
  int maxW = 0, maxH = 0;
  size_t maxBytes =
      papplSystemGetMaxImageSize(papplPrinterGetSystem(papplJobGetPrinter(job)), &maxW, &maxH);
  std::string tooLarge = ImageTooLargeReason(w, h, c == 1 ? 1 : 3, maxBytes, maxW, maxH);
  if (!tooLarge.empty()) {
    FailJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, tooLarge);
    return false;
  }
  std::vector<unsigned char> pixels;
  int width, height, depth, ppi;
  char message[JMSG_LENGTH_MAX] = "";
  if (!DecodeJpeg(reinterpret_cast<const unsigned char *>(data.data()), data.size(), &pixels,
                  &width, &height, &depth, &ppi, message, sizeof message)) {
    FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
            std::string("The JPEG image could not be read: ") + message);
    return false;
  }
  std::unique_ptr<pappl_pr_options_t, OptionsDeleter> options(
      papplJobCreatePrintOptions(job, 1, depth > 1));
  if (!options) return false;
  papplJobSetImpressions(job, 1);
  return papplJobFilterImage(job, device, options.get(), pixels.data(), width, height, depth, ppi,
                             true);
}

bool RejectUnknownFormat(pappl_job_t *job, pappl_device_t *, void *) {
  FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
          "The document's format is not supported (PDF, JPEG, PNG, PWG, Apple or CUPS raster).");
  return false;
}

}  // namespace kpa
