// SPDX-License-Identifier: Apache-2.0
// The blank-sheet choice, taken once per page on the main thread so that the line workers
// never touch the PPD.
#include "line_feed.h"
#include "render_settings.h"
#include "table_options.h"

bool ReadBlankSheetChoice(ppd_file_t *ppd) {
  const product::Option &save = table_options::kSaveBlankSheet;
  return ChoiceCode(save, RenderChoice(ppd, save.keyword), 0) != 0;
}
