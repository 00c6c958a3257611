// SPDX-License-Identifier: Apache-2.0
#include "printer_icon.h"

#include <png.h>

#include <array>
#include <vector>

namespace kpa {
namespace {

// Draws an icon from coloured rectangles and encodes it as PNG in memory. PrinterIconPng has
// IconPixel fill one row at a time and hands the rows to libpng from top to bottom, while Append
// collects the encoded bytes in the returned string. PrinterIcon keeps the finished sizes for the
// life of the process.
struct Rgb {
  unsigned char r, g, b;
};

constexpr Rgb kBackground{255, 255, 255};
constexpr Rgb kBody{70, 76, 86};
constexpr Rgb kTray{120, 128, 140};
constexpr Rgb kPaper{250, 250, 250};
constexpr Rgb kOutline{40, 44, 52};
constexpr Rgb kToners[] = {{0, 160, 220}, {220, 0, 120}, {250, 210, 0}, {20, 20, 20}};

// A rectangle in 1/16 of the icon's size.
bool Inside(int size, int x, int y, int left, int top, int right, int bottom) {
  // Right and bottom are exclusive: at size 48, left 1 and right 15 cover pixels 3 to 44.
  // Multiplying both sides avoids the rounding of a division.
  return x * 16 >= left * size && x * 16 < right * size && y * 16 >= top * size &&
         y * 16 < bottom * size;
}

void Append(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<char *>(data), length);
}

// A null flush callback would make libpng use its own, which takes the io pointer for a FILE.
void Flush(png_structp) {}

}  // namespace

void IconPixel(int size, int x, int y, unsigned char rgb[3]) {
  Rgb c = kBackground;
  // Later rectangles paint over earlier ones, so the order of these tests is the stacking order.
  if (Inside(size, x, y, 1, 6, 15, 13)) c = kBody;   // the printer
  if (Inside(size, x, y, 3, 12, 13, 14)) c = kTray;  // its output tray
  if (Inside(size, x, y, 4, 1, 12, 10)) {            // the sheet, with a one-pixel edge
    // The upper-left neighbour finds the left and top edges, the lower-right one the right and
    // bottom.
    const bool edge =
        !Inside(size, x - 1, y - 1, 4, 1, 12, 10) || !Inside(size, x + 1, y + 1, 4, 1, 12, 10);
    c = edge ? kOutline : kPaper;
  }
  for (int i = 0; i < 4; ++i)  // the four toner colours on the sheet
    if (Inside(size, x, y, 5 + 2 * i, 3, 6 + 2 * i, 8)) c = kToners[i];
  rgb[0] = c.r;
  rgb[1] = c.g;
  rgb[2] = c.b;
}

std::string PrinterIconPng(int size) {
  std::string out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports errors by jumping back here; testing info first keeps png_jmpbuf from a null
  // png.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return {};
  }
  png_set_write_fn(png, &out, Append, Flush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<unsigned char> row(static_cast<std::size_t>(size) * 3);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) IconPixel(size, x, y, &row[static_cast<std::size_t>(x) * 3]);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

const std::string &PrinterIcon(int index) {
  static const std::array<std::string, 3> icons = {PrinterIconPng(48), PrinterIconPng(128),
                                                   PrinterIconPng(512)};
  return icons[static_cast<std::size_t>(index)];
}

}  // namespace kpa
