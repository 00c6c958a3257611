// SPDX-License-Identifier: Apache-2.0
// The printers' icon for IPP ("printer-icons") and the web interface: a printer with a sheet
// showing the four toner colours, drawn once as PNG in the three sizes PAPPL serves.
#ifndef PRINTER_APP_PRINTER_ICON_H
#define PRINTER_APP_PRINTER_ICON_H

#include <string>

namespace kpa {

// RGB of pixel (x, y) of the icon of size x size pixels.
void IconPixel(int size, int x, int y, unsigned char rgb[3]);

// The icon as PNG data ("" if libpng fails).
std::string PrinterIconPng(int size);

// PNG data of the small (48), normal (128) and large (512) icon, made on first use.
const std::string &PrinterIcon(int index);

}  // namespace kpa

#endif
