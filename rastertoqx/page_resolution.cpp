// SPDX-License-Identifier: Apache-2.0
#include "page_resolution.h"

#include <cstdio>
#include <cstdlib>

bool IsPrintableResolution(const cups_page_header2_t &h) {
  const unsigned x = h.HWResolution[0], y = h.HWResolution[1];
  return x == y && (x == 600 || x == 1200);
}

bool CheckPageResolution(const cups_page_header2_t &h) {
  if (IsPrintableResolution(h)) return true;
  std::fprintf(stderr,
               "ERROR: Unsupported raster resolution %ux%u dpi: the printer prints 600x600 or "
               "1200x1200 dpi\n",
               h.HWResolution[0], h.HWResolution[1]);
  return false;
}

int DpiForResolutionChoice(const char *choice) {
  return choice && std::atoi(choice) == 1200 ? 1200 : 600;
}
