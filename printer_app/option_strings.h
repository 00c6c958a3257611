// SPDX-License-Identifier: Apache-2.0
// Labels of the driver's own options for the web interface, from the PPD's own texts: PAPPL
// looks up "NAME" and "NAME.VALUE" in the client's localization and shows the raw keyword
// when neither is there.
#ifndef PRINTER_APP_OPTION_STRINGS_H
#define PRINTER_APP_OPTION_STRINGS_H

#include <cups/ppd.h>
#include <pappl/pappl.h>

#include <span>
#include <string>

namespace kpa {

// The languages of PAPPL 1.3.1's own web interface strings.
std::span<const char *const> WebLanguages();

// A strings file ("KEY" = "TEXT"; lines) with the label of every vendor option and of its
// keyword and boolean choices, from the option and choice texts of the PPD.
std::string VendorOptionStrings(ppd_file_t *ppd);

// Adds the strings of the model PPDs for every web language; false when none opens.
bool AddVendorOptionStrings(pappl_system_t *system, std::span<const std::string> ppdPaths);

}  // namespace kpa

#endif
