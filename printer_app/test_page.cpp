// SPDX-License-Identifier: Apache-2.0
#include "test_page.h"

#include <cstdio>

#include "colour_chart.h"
#include "png_file.h"

namespace kpa {
namespace {

// Letter (612 x 792 points) at 100 dpi.
constexpr unsigned kTestPageDpi = 100;
constexpr uint32_t kTestPageWidth = 612 * kTestPageDpi / 72;
constexpr uint32_t kTestPageHeight = 792 * kTestPageDpi / 72;

void ChartRow(const void *ctx, uint32_t y, unsigned char *row) {
  const auto &chart = *static_cast<const kavren::ColourChart *>(ctx);
  for (uint32_t x = 0; x < chart.width; ++x) {
    const kavren::Rgb p = kavren::ChartPixel(chart, x, y);
    row[3 * x] = p.r;
    row[3 * x + 1] = p.g;
    row[3 * x + 2] = p.b;
  }
}

}  // namespace

bool WriteTestPage(const std::string &path, std::string *err) {
  const kavren::ColourChart chart =
      kavren::MakeColourChart(kTestPageWidth, kTestPageHeight, kTestPageDpi);
  return kavren::WritePng(path, kTestPageWidth, kTestPageHeight, 3, ChartRow, &chart, err);
}

const char *TestPageFile(pappl_printer_t *printer, char *buffer, size_t bufsize) {
  std::snprintf(buffer, bufsize, "%s/kavren-printer-app-testpage-%d.png", papplGetTempDir(),
                papplPrinterGetID(printer));
  std::string err;
  if (!WriteTestPage(buffer, &err)) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Unable to write the test page: %s",
                    err.c_str());
    return nullptr;
  }
  return buffer;
}

}  // namespace kpa
