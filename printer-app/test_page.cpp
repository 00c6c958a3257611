// SPDX-License-Identifier: Apache-2.0
#include "test_page.h"

#include <cstdio>

#include "image_files.h"
#include "raster_writer.h"

namespace kpa {
namespace {

void ChartRow(const void *ctx, uint32_t y, unsigned char *row) {
  const auto &page = *static_cast<const qx::PageSpec *>(ctx);
  for (unsigned x = 0; x < qx::PageWidth(page); ++x) qx::PagePixel(page, x, y, row + 3 * x);
}

}  // namespace

bool WriteTestPage(const std::string &path, std::string *err) {
  qx::PageSpec page;
  page.dpi = 100;
  page.pattern = qx::Pattern::Chart;
  return qx::WritePng(path, qx::PageWidth(page), qx::PageHeight(page), 3, ChartRow, &page, err);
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
