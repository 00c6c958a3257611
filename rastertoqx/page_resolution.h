// SPDX-License-Identifier: Apache-2.0
// The resolutions the printers print, and the resolution class of the standard
// "Resolution" choice.
#ifndef RASTERTOQX_PAGE_RESOLUTION_H
#define RASTERTOQX_PAGE_RESOLUTION_H

#include <cups/raster.h>

// True for a page header of 600x600 or 1200x1200 dpi.
bool IsPrintableResolution(const cups_page_header2_t &h);

// Refuses a page the printers cannot print: writes the ERROR: line naming its resolution
// and returns false.
bool CheckPageResolution(const cups_page_header2_t &h);

// Resolution class (600 or 1200) of a choice of the standard "Resolution" option
// ("1200dpi", "1200x1200dpi", ...): 1200 when the choice starts with 1200, else 600.
int DpiForResolutionChoice(const char *choice);

#endif
