// SPDX-License-Identifier: Apache-2.0
#include "table_options.h"

#include <strings.h>

const product::Choice *ChoiceRow(const product::Option &option, const char *choice) {
  if (!choice) return nullptr;
  for (const auto *rows : {&option.choices, &option.formerChoices})
    for (const product::Choice &c : *rows)
      if (strcasecmp(c.ppd, choice) == 0) return &c;
  return nullptr;
}

int ChoiceCode(const product::Option &option, const char *choice, int otherwise) {
  const product::Choice *row = ChoiceRow(option, choice);
  return row ? row->code : otherwise;
}
