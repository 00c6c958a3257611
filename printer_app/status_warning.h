// SPDX-License-Identifier: Apache-2.0
// The warning of the printer's web page: PAPPL 1.3 lists the state reasons in its status line
// only, among the job count, so a toner running out or an open cover is easily missed. While
// the printer needs someone, its status section gets a button that says what and what to do,
// leading to the supplies page.
#ifndef PRINTER_APP_STATUS_WARNING_H
#define PRINTER_APP_STATUS_WARNING_H

#include <pappl/pappl.h>

#include <string>
#include <vector>

namespace kpa {

// The warning for the printer's reasons and supplies, most urgent first: "Warning: the cover
// is open, close it to print; Magenta Toner Cartridge low (5 %), have a new one ready.";
// "" when there is nothing to do.
std::string WarningText(pappl_preason_t reasons, const std::vector<pappl_supply_t> &supplies);

// Shows text as the printer's warning button, in place of the one it showed ("" removes it).
void ShowWarning(pappl_printer_t *printer, const std::string &text);

}  // namespace kpa

#endif
