// SPDX-License-Identifier: Apache-2.0
// Writes CUPS raster streams (through libcups' own writer) from compact page descriptions, so
// tests and users can feed the filter pages whose every pixel is known in advance.
#ifndef TOOLS_RASTER_WRITER_H
#define TOOLS_RASTER_WRITER_H

#include <string>
#include <vector>

namespace qx {

enum class Pattern { White, Black, Gradient, Bars, Checker, Photo, Text, Chart, Dot };

struct PageSpec {
  unsigned widthPt = 612, lengthPt = 792;  // PageSize in points
  unsigned dpi = 600;                      // HWResolution (both)
  unsigned bitsPerPixel = 24;  // 24 = RGB (cupsColorSpace 1), 8 = grey (cupsColorSpace 18)
  Pattern pattern = Pattern::White;
  unsigned numCopies = 1;  // NumCopies
  bool collate = false;    // Collate
  unsigned mediaType = 0;  // cupsMediaType
  int height = -1;         // cupsHeight override (lines); -1: lengthPt*dpi/72
  int width = -1;          // cupsWidth override (pixels); -1: widthPt*dpi/72
  int bytesPerLine = -1;   // cupsBytesPerLine override; -1: width*bpp/8
};

// Effective header values of a page (overrides applied).
unsigned PageWidth(const PageSpec &page);         // cupsWidth in pixels
unsigned PageHeight(const PageSpec &page);        // cupsHeight in lines
unsigned PageBytesPerLine(const PageSpec &page);  // cupsBytesPerLine

// Parses one page description
// "w=612,l=792,dpi=600,bpp=24,pattern=bars,copies=2,collate=1,media=3,h=40,width=...,bpl=..."
// (every key optional; bare words: the PageSize names of the product table in lower case,
// "letter", "a4", "a5lef", ..., the pattern names, "grey"/"gray" = bpp 8 and
// "rgb" = bpp 24). Returns false with err on a bad description, leaving *out unchanged.
bool ParsePageSpec(const std::string &text, PageSpec *out, std::string *err);

// Name of a pattern as ParsePageSpec accepts it ("white", "bars", ...).
const char *PatternName(Pattern pattern);

// Pixel (x, y) of a page: 3 bytes RGB (bpp 24) or 1 byte (bpp 8). Deterministic, so tests can
// predict content. x < PageWidth, y < PageHeight.
void PagePixel(const PageSpec &page, unsigned x, unsigned y, unsigned char *out);

// One raster line y of the page: PageBytesPerLine bytes; bytes past width*bpp/8 are white 0xFF.
std::vector<unsigned char> PageLine(const PageSpec &page, unsigned y);

// Stream formats libcups writes: version 3 (uncompressed) or version 2 (run-length lines).
enum class RasterFormat { kV3, kV2Compressed };

// Writes the pages as one raster stream to fd (not closed). False with err on failure.
bool WriteRasterFd(int fd, const std::vector<PageSpec> &pages, std::string *err,
                   RasterFormat format = RasterFormat::kV3);
bool WriteRasterFile(const std::string &path, const std::vector<PageSpec> &pages, std::string *err);
// The whole stream in memory; empty on failure.
std::string RasterToString(const std::vector<PageSpec> &pages,
                           RasterFormat format = RasterFormat::kV3);

}  // namespace qx

#endif
