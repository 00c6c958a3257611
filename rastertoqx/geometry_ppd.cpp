// SPDX-License-Identifier: Apache-2.0
#include "geometry.h"

bool HasMarkedPageSize(ppd_file_t *ppd) {
  return ppdFindMarkedChoice(ppd, "PageSize") || ppdFindMarkedChoice(ppd, "Media") ||
         ppdFindMarkedChoice(ppd, "PageRegion");
}
