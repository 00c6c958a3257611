// SPDX-License-Identifier: Apache-2.0
// The printers' unprintable margins per side of a sheet, and the capability attributes and job
// options that carry them: PAPPL 1.3 knows only one left/right and one bottom/top margin,
// while the printers cannot print the right 23.76 points of a sheet and print to its other
// three edges.
#ifndef PRINTER_APP_PAPER_MARGINS_H
#define PRINTER_APP_PAPER_MARGINS_H

#include <pappl/pappl.h>

#include <vector>

namespace kpa {

// Hundredths of millimetres, as IPP has them.
struct PaperMargins {
  int bottom = 0, left = 0, right = 0, top = 0;
  bool operator==(const PaperMargins &) const = default;
};

// The margins of a sheet of width x length (hundredths of millimetres), named or custom: the
// product table's, which the PPDs' ImageableArea and HWMargins carry.
PaperMargins MarginsOf(int width, int length);

// The distinct values of one side's margin over every size the printer takes (the named sizes
// and the custom range), smallest first: "media-SIDE-margin-supported".
enum class Side { Bottom, Left, Right, Top };
std::vector<int> SupportedMargins(Side side);

// Sets the margins of a media collection as PAPPL fills it (size and source) to the sheet's.
void SetMediaMargins(pappl_media_col_t *col);

// Rewrites the margins PAPPL put into a Get-Printer-Attributes response, from its one
// left/right and bottom/top value, to the sheets' own: media-SIDE-margin-supported and the
// margins of every media-col-database, media-col-default and media-col-ready value. Only the
// attributes after `after` are touched (nullptr: all), so that in a Get-Printers response each
// printer's copy is rewritten once.
void ReportPaperMargins(ipp_t *response, ipp_attribute_t *after);

// The last attribute of an IPP message, nullptr when it has none.
ipp_attribute_t *LastAttribute(ipp_t *ipp);

}  // namespace kpa

#endif
