// SPDX-License-Identifier: Apache-2.0
#include "document_fixtures.h"

#include <zlib.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "paths.h"
#include "process.h"

namespace kt {
namespace {

// With -r72 one PostScript point is one pixel, so -g takes w and h directly and the drawn squares
// have known pixel positions: red from 0 to 20, blue from 20 to 60, counted from the bottom left
// corner. The PostScript source stays beside the image as path.ps.
std::string RenderImage(const std::string &path, const char *device, int w, int h) {
  WriteFile(path + ".ps",
            "%!PS\n1 0 0 setrgbcolor 0 0 20 20 rectfill 0 0 1 setrgbcolor 20 20 40 40 rectfill "
            "showpage\n");
  ProcessOptions opt;
  opt.argv = {"/usr/bin/gs",
              "-q",
              "-dSAFER",
              "-dBATCH",
              "-dNOPAUSE",
              std::string("-sDEVICE=") + device,
              "-r72",
              "-g" + std::to_string(w) + "x" + std::to_string(h),
              "-sOutputFile=" + path,
              path + ".ps"};
  opt.inheritEnv = true;
  RunProcess(opt);
  return ReadFile(path);
}

// Overwrites two existing bytes, high byte first, and keeps the low 16 bits of v: 600 (0x0258)
// becomes 02 58. The string is not grown, so at + 1 must lie inside it.
void PutBigEndian16(std::string *s, size_t at, unsigned v) {
  (*s)[at] = static_cast<char>((v >> 8) & 0xFF);
  (*s)[at + 1] = static_cast<char>(v & 0xFF);
}

void PutBigEndian32(std::string *s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
}

// Write callback for cupsRasterOpenIO; ctx is the string that CupsRasterPage collects into.
// Returning the full count tells CUPS that nothing is left to write.
ssize_t AppendRaster(void *ctx, unsigned char *data, size_t bytes) {
  static_cast<std::string *>(ctx)->append(reinterpret_cast<const char *>(data), bytes);
  return static_cast<ssize_t>(bytes);
}

}  // namespace

std::string ColourJpeg(const std::string &dir, int w, int h) {
  return RenderImage(dir + "/colour.jpg", "jpeg", w, h);
}

std::string JpegClaiming(const std::string &jpeg, unsigned width, unsigned height, bool fillByte) {
  std::string d = jpeg;
  // Starts after the two-byte start-of-image marker and walks segment by segment. The bound keeps
  // the last byte patched below, i + 8, inside the data.
  for (size_t i = 2; i + 9 < d.size();) {
    unsigned marker = static_cast<unsigned char>(d[i + 1]);
    size_t len = (static_cast<unsigned char>(d[i + 2]) << 8) | static_cast<unsigned char>(d[i + 3]);
    if (marker >= 0xC0 && marker <= 0xC2) {
      // After the marker (2 bytes), the length (2) and the sample precision (1) come height, then
      // width.
      PutBigEndian16(&d, i + 5, height);
      PutBigEndian16(&d, i + 7, width);
      // Inserted after patching, because it shifts everything from i on by one byte.
      if (fillByte) d.insert(i, 1, '\xFF');
      return d;
    }
    // The stored length counts its own two bytes but not the marker's.
    i += 2 + len;
  }
  // No baseline, extended or progressive frame header was found.
  return {};
}

std::string A6RasterOf(const std::string &pdf, const std::string &device, int dpi,
                       const std::string &out) {
  ProcessOptions gs;
  gs.argv = {"/usr/bin/gs",
             "-q",
             "-dSAFER",
             "-dBATCH",
             "-dNOPAUSE",
             "-sDEVICE=" + device,
             "-r" + std::to_string(dpi),
             "-dDEVICEWIDTHPOINTS=297",
             "-dDEVICEHEIGHTPOINTS=420",
             "-dFIXEDMEDIA",
             "-sOutputFile=" + out,
             pdf};
  gs.inheritEnv = true;
  return RunProcess(gs).status == 0 ? out : std::string();
}

std::string ColourPng(const std::string &dir, int w, int h) {
  return RenderImage(dir + "/colour.png", "png16m", w, h);
}

std::string PngClaiming(const std::string &png, unsigned width, unsigned height) {
  // Signature (8), IHDR length (4), "IHDR" (4), width, height, ..., CRC over type and data.
  std::string d = png;
  // 8 + 4 + 4 + 13 + 4 bytes: the signature and a whole IHDR chunk with its CRC.
  if (d.size() < 33) return {};
  PutBigEndian32(&d, 16, width);
  PutBigEndian32(&d, 20, height);
  // Must follow both size writes: it covers the 4 type bytes and 13 data bytes, 12 to 28, and is
  // stored at 29.
  uLong crc = crc32(0, reinterpret_cast<const Bytef *>(d.data() + 12), 17);
  PutBigEndian32(&d, 29, static_cast<uint32_t>(crc));
  return d;
}

cups_page_header2_t GreyHeader(unsigned w, unsigned h, unsigned pageWidthPt,
                               unsigned pageLengthPt) {
  cups_page_header2_t hd;
  std::memset(&hd, 0, sizeof hd);
  hd.HWResolution[0] = hd.HWResolution[1] = 600;
  hd.PageSize[0] = pageWidthPt;
  hd.PageSize[1] = pageLengthPt;
  hd.cupsWidth = w;
  hd.cupsHeight = h;
  hd.cupsBitsPerColor = 8;
  hd.cupsBitsPerPixel = 8;
  // One byte per pixel, so the line length equals the width.
  hd.cupsBytesPerLine = w;
  hd.cupsColorOrder = CUPS_ORDER_CHUNKED;
  hd.cupsColorSpace = CUPS_CSPACE_SW;
  hd.NumCopies = 1;
  return hd;
}

std::string CupsRasterPage(const cups_page_header2_t &header) {
  std::string out;
  cups_raster_t *r = cupsRasterOpenIO(AppendRaster, &out, CUPS_RASTER_WRITE);
  // A copy, since the CUPS call takes a non-const pointer.
  cups_page_header2_t h = header;
  if (r && cupsRasterWriteHeader2(r, &h)) {
    std::vector<unsigned char> line(h.cupsBytesPerLine, 0);
    for (unsigned y = 0; y < h.cupsHeight; ++y)
      cupsRasterWritePixels(r, line.data(), h.cupsBytesPerLine);
  }
  if (r) cupsRasterClose(r);
  return out;
}

std::string SlowPdf(const std::string &path, int fills) {
  std::ostringstream content;
  for (int i = 0; i < fills; ++i) content << (i % 2 ? "0.2" : "0.8") << " g 0 0 595 842 re f\n";
  const std::string raw = content.str();
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef *>(packed.data()), &size,
           reinterpret_cast<const Bytef *>(raw.data()), raw.size());
  // compress set size to the bytes really used; cutting the spare room keeps /Length below exact.
  packed.resize(size);
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R >>",
      "<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" +
          packed + "\nendstream"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    // Taken before appending, so it points at the object's first byte; object 1 starts at 9, right
    // after the header line.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char line[32];
    // Each xref entry must be exactly 20 bytes, hence the space before the newline.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  WriteFile(path, pdf);
  return path;
}

}  // namespace kt
