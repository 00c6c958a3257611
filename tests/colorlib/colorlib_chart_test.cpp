// SPDX-License-Identifier: Apache-2.0
// Renders a colour test chart through four instances and writes it composited as a PNG
// (build/colorlib-chart.png) for a look by eye: ramps of C, M, Y, K, R, G, B and grey steps.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <memory>

#include "colorlib_loader.h"
#include "paths.h"

namespace {

constexpr int kWidth = 1024;
constexpr int kRampWidth = 960;  // columns beyond stay white paper
constexpr int kBandRows = 48;
constexpr int kBands = 8;

// RGB of band b at density d (0 white .. 255 full).
void ChartPixel(int band, int d, unsigned char *p) {
  const unsigned char v = static_cast<unsigned char>(255 - d);
  const unsigned char rgb[kBands][3] = {
      {v, 255, 255},
      {255, v, 255},
      {255, 255, v},
      {v, v, v},  // C, M, Y, K
      {255, v, v},
      {v, 255, v},
      {v, v, 255},                                              // R, G, B
      {static_cast<unsigned char>(255 - (d / 32) * 32), 0, 0},  // grey steps (set below)
  };
  std::copy(rgb[band], rgb[band] + 3, p);
  if (band == 7) p[1] = p[2] = p[0];
}

bool WritePng(const std::string &path, const clt::Planes &planes) {
  std::unique_ptr<FILE, int (*)(FILE *)> f(std::fopen(path.c_str(), "wb"), std::fclose);
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f.get());
  png_set_IHDR(png, info, planes.width, planes.rows, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<unsigned char> row(static_cast<size_t>(planes.width) * 3);
  const int bytes = planes.width / 8;
  for (int y = 0; y < planes.rows; ++y) {
    for (int x = 0; x < planes.width; ++x) {
      auto dot = [&](int p) {
        return (planes.plane[p][static_cast<size_t>(y) * bytes + x / 8] >> (7 - x % 8)) & 1;
      };
      // White paper; cyan takes red, magenta green, yellow blue, black all three.
      const bool k = dot(3);
      row[x * 3 + 0] = (dot(0) || k) ? 0 : 255;
      row[x * 3 + 1] = (dot(1) || k) ? 0 : 255;
      row[x * 3 + 2] = (dot(2) || k) ? 0 : 255;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

TEST(ColorlibChart, ChartRendersAsSmoothRampsAndIsWrittenAsPng) {
  clt::ColorLib &lib = clt::DefaultLib();
  ASSERT_TRUE(lib.ok()) << lib.error();
  clt::PageSetup setup;
  setup.width = kWidth;
  setup.flags = 0x2044;  // grey guarantee, so the K ramp and grey steps are black toner only
  const int rows = kBands * kBandRows;
  std::vector<unsigned char> px(static_cast<size_t>(rows) * kWidth * 3, 255);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < kRampWidth; ++x)
      ChartPixel(y / kBandRows, x * 255 / (kRampWidth - 1),
                 &px[(static_cast<size_t>(y) * kWidth + x) * 3]);
  clt::Planes planes;
  std::string err;
  ASSERT_TRUE(clt::RenderPage(lib, setup, px, rows, 4, &planes, &err)) << err;

  // Each band's planes darken from left to right and the paper margin stays white.
  const int planesOf[kBands][3] = {{0, -1, -1}, {1, -1, -1}, {2, -1, -1}, {3, -1, -1},
                                   {1, 2, -1},  {0, 2, -1},  {0, 1, -1},  {3, -1, -1}};
  for (int band = 0; band < kBands; ++band) {
    clt::Planes b = planes;
    b.rows = kBandRows;
    for (auto &pl : b.plane)
      if (!pl.empty())
        pl.assign(pl.begin() + static_cast<long>(band) * kBandRows * (kWidth / 8),
                  pl.begin() + static_cast<long>(band + 1) * kBandRows * (kWidth / 8));
    for (int p : planesOf[band]) {
      if (p < 0) continue;
      SCOPED_TRACE(testing::Message() << "band " << band << " plane " << p);
      double previous = -1.0;
      for (int x0 = 0; x0 < kRampWidth; x0 += 192) {
        const double cov = b.Coverage(p, x0, x0 + 192);
        EXPECT_GT(cov, previous);
        previous = cov;
      }
    }
    for (int p = 0; p < 4; ++p) EXPECT_EQ(b.Coverage(p, kRampWidth, kWidth), 0.0) << band;
  }
  const std::string path = kt::BuildDir() + "/colorlib-chart.png";
  ASSERT_TRUE(WritePng(path, planes)) << path;
  EXPECT_GT(kt::ReadFile(path).size(), 1000u);
}

}  // namespace
