// SPDX-License-Identifier: Apache-2.0
// The blank-sheet choice, taken once per page on the main thread so that the line workers
// never touch the PPD.
#include <strings.h>

#include "line_feed.h"
#include "render_settings.h"

bool ReadBlankSheetChoice(ppd_file_t *ppd) {
  const char *choice = RenderChoice(ppd, "KRSaveBlankSheet");
  return choice && strcasecmp(choice, "true") == 0;
}
