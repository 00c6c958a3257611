// SPDX-License-Identifier: Apache-2.0
// The built-in test page: the colour chart (chart/) as a PNG that PAPPL prints.
#ifndef PRINTER_APP_TEST_PAGE_H
#define PRINTER_APP_TEST_PAGE_H

#include <pappl/pappl.h>

#include <string>

namespace kpa {

// Writes the chart (Letter at 100 dpi) to path. False with err.
bool WriteTestPage(const std::string &path, std::string *err);

// PAPPL's test-page callback: the file name of a fresh chart for the printer.
const char *TestPageFile(pappl_printer_t *printer, char *buffer, size_t bufsize);

}  // namespace kpa

#endif
