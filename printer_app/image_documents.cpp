// SPDX-License-Identifier: Apache-2.0
#include "image_documents.h"

#include <jpeglib.h>
// jerror.h after jpeglib.h: it names libjpeg's message codes.
#include <jerror.h>
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "job_runner.h"

namespace kpa {
namespace {

// Pixels per inch of an image that does not say.
constexpr int kDefaultPpi = 200;
// libjpeg keeps a progressive image's coefficients, 2 bytes a sample: its own allocations are
// bounded to this many times the image size limit (beyond it the decode fails cleanly).
constexpr size_t kJpegMemoryFactor = 2;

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

// Warnings are not written to the server's standard error.
void OnJpegMessage(j_common_ptr) {}

// A JPEG that ends before its last scan is an error: libjpeg would pad the rest of the
// picture with grey and the job would claim it printed. Other warnings are ignored.
void OnJpegWarning(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) OnJpegError(info);
}

// Gives d libjpeg's standard error manager in err with the handlers above: an error jumps to
// err.jump with its message in err.message, messages are not written, and with cutShortFails
// a JPEG that ends before its last scan is an error as well.
void SetJpegErrors(jpeg_decompress_struct &d, JpegError &err, bool cutShortFails) {
  d.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  err.mgr.output_message = OnJpegMessage;
  if (cutShortFails) err.mgr.emit_message = OnJpegWarning;
  err.message[0] = '\0';
}

int JpegPpi(const jpeg_decompress_struct &d) {
  if (d.density_unit == 1 && d.X_density > 0) return d.X_density;
  if (d.density_unit == 2 && d.X_density > 0) return static_cast<int>(d.X_density * 2.54);
  return kDefaultPpi;
}

// The JPEG's header, read by libjpeg itself; false with message. Only plain C objects live
// across setjmp here and in DecodeJpeg.
bool ReadJpegHeader(const unsigned char *data, size_t size, ImageInfo *info, char *message,
                    size_t msgSize) {
  jpeg_decompress_struct d;
  JpegError err;
  SetJpegErrors(d, err, false);
  if (setjmp(err.jump)) {
    std::snprintf(message, msgSize, "%s", err.message);
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d, TRUE);
  info->width = d.image_width;
  info->height = d.image_height;
  info->components = d.num_components == 1 ? 1 : 3;
  info->ppi = JpegPpi(d);
  jpeg_destroy_decompress(&d);
  return true;
}

// Decodes the JPEG into pixels, a buffer of width x height x components bytes of info.
bool DecodeJpeg(const unsigned char *data, size_t size, const ImageInfo &info, size_t memoryLimit,
                unsigned char *pixels, char *message, size_t msgSize) {
  jpeg_decompress_struct d;
  JpegError err;
  SetJpegErrors(d, err, true);
  if (setjmp(err.jump)) {
    std::snprintf(message, msgSize, "%s", err.message);
    jpeg_destroy_decompress(&d);
    return false;
  }
  jpeg_create_decompress(&d);
  d.mem->max_memory_to_use = static_cast<long>(memoryLimit);
  jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d, TRUE);
  d.out_color_space = info.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_start_decompress(&d);
  if (d.output_width != info.width || d.output_height != info.height ||
      static_cast<unsigned>(d.output_components) != info.components) {
    std::snprintf(message, msgSize, "its size changed between reads");
    jpeg_destroy_decompress(&d);
    return false;
  }
  const size_t stride = static_cast<size_t>(info.width) * info.components;
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = pixels + static_cast<size_t>(d.output_scanline) * stride;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return true;
}

// libpng reads the document from memory; reading past its end is an error.
struct PngSource {
  const unsigned char *data;
  size_t size, pos;
  char *message;  // the caller's buffer: nothing read after an error lives in this frame
  size_t msgSize;
};

void OnPngRead(png_structp png, png_bytep out, size_t bytes) {
  auto *src = static_cast<PngSource *>(png_get_io_ptr(png));
  if (bytes > src->size - src->pos) png_error(png, "the image is cut short");
  std::memcpy(out, src->data + src->pos, bytes);
  src->pos += bytes;
}

void OnPngError(png_structp png, png_const_charp text) {
  auto *src = static_cast<PngSource *>(png_get_error_ptr(png));
  std::snprintf(src->message, src->msgSize, "%s", text);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// The PNG's header (size, colour, pixels per inch); false with message. Nothing is read after
// an error: libpng is only destroyed.
bool ReadPngHeader(const unsigned char *data, size_t size, ImageInfo *info, char *message,
                   size_t msgSize) {
  message[0] = '\0';
  PngSource src{data, size, 0, message, msgSize};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &src, OnPngError, OnPngWarning);
  png_infop pngInfo = png ? png_create_info_struct(png) : nullptr;
  if (!pngInfo) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    std::snprintf(message, msgSize, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &pngInfo, nullptr);
    return false;
  }
  png_set_read_fn(png, &src, OnPngRead);
  png_read_info(png, pngInfo);
  info->width = png_get_image_width(png, pngInfo);
  info->height = png_get_image_height(png, pngInfo);
  info->components = (png_get_color_type(png, pngInfo) & PNG_COLOR_MASK_COLOR) ? 3 : 1;
  png_uint_32 ppi = png_get_x_pixels_per_inch(png, pngInfo);
  info->ppi = ppi > 0 && ppi <= 100000 ? static_cast<int>(ppi) : kDefaultPpi;
  png_destroy_read_struct(&png, &pngInfo, nullptr);
  return true;
}

// Decodes the PNG (libpng's simplified reader: any bit depth, palette and transparency, the
// latter composed over white) into width x height x components bytes.
bool DecodePng(const unsigned char *data, size_t size, const ImageInfo &info, unsigned char *pixels,
               char *message, size_t msgSize) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, data, size)) {
    std::snprintf(message, msgSize, "%s", image.message);
    png_image_free(&image);
    return false;
  }
  if (image.width != info.width || image.height != info.height) {
    std::snprintf(message, msgSize, "its size changed between reads");
    png_image_free(&image);
    return false;
  }
  image.format = info.components == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGB;
  png_color white{255, 255, 255};
  bool ok = png_image_finish_read(&image, &white, pixels, 0, nullptr) != 0;
  if (!ok) std::snprintf(message, msgSize, "%s", image.message);
  png_image_free(&image);
  return ok;
}

struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct Document {
  std::vector<unsigned char> bytes;
  bool ok = false;
};

// The job's document in memory; false when it cannot be read or memory is short.
Document ReadDocument(const char *path) {
  Document doc;
  FilePtr f(std::fopen(path, "rb"));
  if (!f || std::fseek(f.get(), 0, SEEK_END) != 0) return doc;
  long size = std::ftell(f.get());
  if (size < 0 || std::fseek(f.get(), 0, SEEK_SET) != 0) return doc;
  try {
    doc.bytes.resize(static_cast<size_t>(size));
  } catch (const std::bad_alloc &) {
    return doc;
  }
  doc.ok = std::fread(doc.bytes.data(), 1, doc.bytes.size(), f.get()) == doc.bytes.size();
  return doc;
}

struct OptionsDeleter {
  void operator()(pappl_pr_options_t *o) const { papplJobDeletePrintOptions(o); }
};

void FailJob(pappl_job_t *job, pappl_jreason_t reason, const std::string &message) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
  SetJobMessage(job, message);
}

// How one image format is read.
struct ImageCodec {
  const char *name;  // "JPEG"
  bool (*header)(const unsigned char *, size_t, ImageInfo *, char *, size_t);
  bool (*decode)(const unsigned char *, size_t, const ImageInfo &, size_t, unsigned char *, char *,
                 size_t);
};

bool DecodePngWithLimit(const unsigned char *data, size_t size, const ImageInfo &info, size_t,
                        unsigned char *pixels, char *message, size_t msgSize) {
  return DecodePng(data, size, info, pixels, message, msgSize);
}

constexpr ImageCodec kJpeg{"JPEG", ReadJpegHeader, DecodeJpeg};
constexpr ImageCodec kPng{"PNG", ReadPngHeader, DecodePngWithLimit};

// Reads, checks and decodes the job's image and hands it to PAPPL's image placement.
bool PrintImage(pappl_job_t *job, pappl_device_t *device, const ImageCodec &codec) {
  const char *file = JobDocument(job);
  if (!file) return true;
  const std::string unreadable = std::string("The ") + codec.name + " image could not be read";
  Document doc = ReadDocument(file);
  if (!doc.ok) {
    FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, unreadable + ".");
    return false;
  }
  ImageInfo info;
  char message[JMSG_LENGTH_MAX + 200] = "";
  if (!codec.header(doc.bytes.data(), doc.bytes.size(), &info, message, sizeof message) ||
      info.width == 0 || info.height == 0) {
    FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
            unreadable + (message[0] ? std::string(": ") + message : std::string(".")));
    return false;
  }
  int maxW = 0, maxH = 0;
  size_t maxBytes =
      papplSystemGetMaxImageSize(papplPrinterGetSystem(papplJobGetPrinter(job)), &maxW, &maxH);
  std::string tooLarge =
      ImageTooLargeReason(info.width, info.height, info.components, maxBytes, maxW, maxH);
  if (!tooLarge.empty()) {
    FailJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, tooLarge);
    return false;
  }
  const size_t bytes = static_cast<size_t>(info.width) * info.height * info.components;
  std::unique_ptr<unsigned char[]> pixels(new (std::nothrow) unsigned char[bytes]);
  if (!pixels) {
    FailJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR,
            std::string("Not enough memory for the ") + codec.name + " image.");
    return false;
  }
  if (!codec.decode(doc.bytes.data(), doc.bytes.size(), info, maxBytes * kJpegMemoryFactor,
                    pixels.get(), message, sizeof message)) {
    FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, unreadable + ": " + message);
    return false;
  }
  doc = Document();  // the encoded bytes are not needed while printing
  std::unique_ptr<pappl_pr_options_t, OptionsDeleter> options(
      papplJobCreatePrintOptions(job, 1, info.components > 1));
  if (!options) return false;
  papplJobSetImpressions(job, 1);
  return papplJobFilterImage(job, device, options.get(), pixels.get(), static_cast<int>(info.width),
                             static_cast<int>(info.height), static_cast<int>(info.components),
                             info.ppi, true);
}

}  // namespace

bool JpegDimensions(const std::string &b, unsigned *width, unsigned *height, unsigned *components) {
  ImageInfo info;
  char message[JMSG_LENGTH_MAX];
  if (!ReadJpegHeader(reinterpret_cast<const unsigned char *>(b.data()), b.size(), &info, message,
                      sizeof message))
    return false;
  *width = info.width;
  *height = info.height;
  *components = info.components;
  return true;
}

bool PngDimensions(const std::string &b, unsigned *width, unsigned *height, unsigned *components) {
  ImageInfo info;
  char message[200];
  if (!ReadPngHeader(reinterpret_cast<const unsigned char *>(b.data()), b.size(), &info, message,
                     sizeof message))
    return false;
  *width = info.width;
  *height = info.height;
  *components = info.components;
  return true;
}

std::string ImageTooLargeReason(unsigned width, unsigned height, unsigned components,
                                size_t maxBytes, int maxWidth, int maxHeight) {
  const uint64_t bytes = static_cast<uint64_t>(width) * height * (components ? components : 1);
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
  return PrintImage(job, device, kJpeg);
}

bool PrintPng(pappl_job_t *job, pappl_device_t *device, void *) {
  return PrintImage(job, device, kPng);
}

bool RejectUnknownFormat(pappl_job_t *job, pappl_device_t *, void *) {
  FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
          "The document's format is not supported (PDF, JPEG, PNG, PWG, Apple or CUPS raster).");
  return false;
}

}  // namespace kpa
