// SPDX-License-Identifier: Apache-2.0
#include "job_resolution.h"

#include <algorithm>

#include "paper_margins.h"
#include "product/options.h"

namespace kpa {
namespace {

// The header fields that follow from the resolution and the margins: cupsWidth, cupsHeight
// and cupsBytesPerLine as cupsRasterInitPWGHeader computes them, the image box as PAPPL does.
void SetHeaderGeometry(pappl_pr_options_t *o) {
  // Runs after the resolution and margins have their final values, since each field below is
  // worked out from them.
  cups_page_header2_t &h = o->header;
  const unsigned x = static_cast<unsigned>(o->printer_resolution[0]);
  const unsigned y = static_cast<unsigned>(o->printer_resolution[1]);
  h.HWResolution[0] = x;
  h.HWResolution[1] = y;
  // The sizes are in hundredths of millimetres and an inch has 2540 of them; the division
  // truncates. A 21000 wide A4 sheet at 600 dpi gives 4960 pixels.
  h.cupsWidth = static_cast<unsigned>(o->media.size_width * static_cast<long>(x) / 2540);
  h.cupsHeight = static_cast<unsigned>(o->media.size_length * static_cast<long>(y) / 2540);
  // Adding 7 rounds up to whole bytes: 4961 pixels of 1 bit need 621 bytes.
  h.cupsBytesPerLine = (h.cupsWidth * h.cupsBitsPerPixel + 7) / 8;
  const auto pixels = [](int margin, unsigned dpi) {
    return static_cast<unsigned>(margin) * dpi / 2540;
  };
  h.cupsInteger[CUPS_RASTER_PWG_ImageBoxLeft] = pixels(o->media.left_margin, x);
  h.cupsInteger[CUPS_RASTER_PWG_ImageBoxTop] = h.cupsHeight - pixels(o->media.top_margin, y);
  h.cupsInteger[CUPS_RASTER_PWG_ImageBoxRight] = h.cupsWidth - pixels(o->media.right_margin, x);
  h.cupsInteger[CUPS_RASTER_PWG_ImageBoxBottom] = pixels(o->media.bottom_margin, y);
}

}  // namespace

std::vector<int> Resolutions() {
  std::vector<int> dpi;
  // The code of a Resolution choice is its dpi value.
  for (const product::Choice &c : product::choices::kResolution) dpi.push_back(c.code);
  return dpi;
}

int DefaultResolution() {
  // Relies on the product table having a Resolution option.
  return product::FindOptionByKeyword("Resolution")->Default().code;
}

int QualityResolution(ipp_quality_t quality) {
  for (const product::PrintQuality &q : product::kPrintQualities)
    if (q.ipp == static_cast<int>(quality)) return q.dpi;
  return DefaultResolution();
}

void AdjustJobOptions(pappl_pr_options_t *o, bool resolutionGiven) {
  bool changed = false;
  if (!resolutionGiven) {
    const int dpi = QualityResolution(o->print_quality);
    // Noted before the assignment overwrites the old values; when they already match, the header
    // needs no new geometry on this account.
    changed = o->printer_resolution[0] != dpi || o->printer_resolution[1] != dpi;
    o->printer_resolution[0] = o->printer_resolution[1] = dpi;
  }
  const PaperMargins sheet = MarginsOf(o->media.size_width, o->media.size_length);
  // The pairs hold pointers into the options, so raising a margin here changes the job itself.
  // Larger margins stay as they are.
  for (auto [margin, least] : {std::pair{&o->media.bottom_margin, sheet.bottom},
                               std::pair{&o->media.left_margin, sheet.left},
                               std::pair{&o->media.right_margin, sheet.right},
                               std::pair{&o->media.top_margin, sheet.top}}) {
    if (*margin < least) {
      *margin = least;
      changed = true;
    }
  }
  // An unchanged job keeps the header it came with.
  if (changed) SetHeaderGeometry(o);
}

}  // namespace kpa
