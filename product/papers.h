// SPDX-License-Identifier: Apache-2.0
// The paper sizes: one row each, in the order the PPDs list them. A row's index is the
// filter's paper model ("pagemodel"); the custom paper model follows the named sizes.
#ifndef PRODUCT_PAPERS_H
#define PRODUCT_PAPERS_H

#include <array>
#include <cstdint>
#include <string_view>

namespace product {

// Hardware margins in points. The filter takes full-page rasters, but a grey page keeps of
// every line only the printable width of its paper: the paper width at 600 dpi less 198
// pixels (PaperWidthMarginInPixel), copied from the left edge of the sheet, upright pages
// and turned back sides alike; colour pages keep whole rows and all lines reach the planes.
// So the printers print everything except the rightmost 198 / 600 inch = 23.76 points of
// each line: that is the right margin of every size and of custom sizes, and the others are
// 0. The PPD's ImageableArea and custom-size margins come from here.
struct Margins {
  float left, bottom, right, top;
};
inline constexpr uint32_t kRightMarginPixels600 = 198;  // the unprinted right edge at 600 dpi
inline constexpr Margins kHardwareMargins{0, 0, kRightMarginPixels600 * 72.0f / 600.0f, 0};

struct Paper {
  const char *ppdName;         // PageSize choice, the filter's paper model name ("A5LEF")
  const char *label;           // PPD text ("A5 (Long Edge First)")
  bool inMediaDefs;            // ppdc's media.defs defines the size under ppdName (else the
                               // generated PPD source does, with label and size)
  const char *pwg;             // PWG self-describing name ("custom_a5-lef_210x148mm")
  int width, length;           // the PWG size in hundredths of millimetres
  uint32_t widthPt, lengthPt;  // the PPD's size in points
  uint8_t code;                // paper code of the page-start block
  const char *decodedName;     // the name qxdecode lists for the code ("A5 long edge first")
  Margins margins;             // per side, in points
  // A page of this size that comes landscape is turned upright although it is not wider
  // than Letter (wider pages are always turned, except on custom jobs).
  bool turnedWhenLandscape = false;

  // Paper width and length in pixels at 600 dpi, truncated as the filter computes them.
  constexpr uint32_t Width600() const { return widthPt * 600 / 72; }
  constexpr uint32_t Length600() const { return lengthPt * 600 / 72; }
  // Printable width (PaperWidthMarginInPixel) in pixels at dpi: the paper width at 600 dpi
  // less the unprinted right edge, scaled.
  constexpr uint32_t PrintableWidth(uint32_t dpi = 600) const {
    return (Width600() - kRightMarginPixels600) * dpi / 600;
  }
  // The device line width at 600 dpi: the paper width rounded up to 512 pixels.
  constexpr uint32_t LineWidth600() const { return (Width600() + 511) / 512 * 512; }
};

// clang-format off
inline constexpr std::array kPapers = {
    Paper{"Letter", "US Letter", true, "na_letter_8.5x11in", 21590, 27940, 612, 792, 1,
          "Letter", kHardwareMargins},
    Paper{"A4", "A4", true, "iso_a4_210x297mm", 21000, 29700, 595, 842, 2, "A4",
          kHardwareMargins},
    Paper{"A5", "A5", true, "iso_a5_148x210mm", 14800, 21000, 420, 595, 3, "A5",
          kHardwareMargins},
    Paper{"A6", "A6", true, "iso_a6_105x148mm", 10500, 14800, 297, 420, 4, "A6",
          kHardwareMargins, true},
    Paper{"B5", "JIS B5", true, "jis_b5_182x257mm", 18200, 25700, 516, 729, 5, "B5",
          kHardwareMargins},
    Paper{"B6", "JIS B6", true, "jis_b6_128x182mm", 12800, 18200, 363, 516, 6, "B6",
          kHardwareMargins},
    Paper{"Executive", "Executive", true, "na_executive_7.25x10.5in", 18415, 26670, 522, 756, 7,
          "Executive", kHardwareMargins},
    // 16K is 524 points (184.86 mm) wide in the PPDs, which queues store, and so 0.86 mm wider
    // than PWG's om_16k_184x260mm: its PWG name is that of its own size.
    Paper{"16K", "16K 184 x 260 mm", false, "custom_16k_184.86x260mm", 18486, 26000, 524, 737, 8,
          "16K", kHardwareMargins},
    Paper{"A5LEF", "A5 (Long Edge First)", false, "custom_a5-lef_210x148mm", 21000, 14800, 595,
          420, 10, "A5 long edge first", kHardwareMargins},
    Paper{"B6LEF", "B6 (Long Edge First)", false, "custom_b6-lef_182x128mm", 18200, 12800, 516,
          363, 11, "B6 long edge first", kHardwareMargins},
    Paper{"Legal", "US Legal", true, "na_legal_8.5x14in", 21590, 35560, 612, 1008, 9, "Legal",
          kHardwareMargins},
};
// clang-format on

// The default size of the PPDs and of the printer application.
inline constexpr const Paper &kDefaultPaper = kPapers[0];

// The paper model of custom sizes, after the named ones; its page-start paper code is 0.
inline constexpr int kCustomPaperModel = static_cast<int>(kPapers.size());
inline constexpr int kPaperModels = kCustomPaperModel + 1;
inline constexpr uint8_t kCustomPaperCode = 0;
inline constexpr const char *kCustomDecodedName = "custom";

// Custom sizes the PPDs accept, in points (MinSize and MaxSize), and as the PWG names of
// "media-supported".
struct CustomRange {
  uint32_t minWidthPt, minLengthPt, maxWidthPt, maxLengthPt;
  const char *minPwg, *maxPwg;
};
inline constexpr CustomRange kCustomRange{
    216, 360, 612, 1008, "custom_min_76.2x127mm", "custom_max_215.9x355.6mm"};

// The PageSize choice of custom sizes (libcups marks "Custom" for "Custom.WxH").
inline constexpr std::string_view kCustomPaperName = "Custom";

// The paper model (row index, or the custom model for "Custom") of a PageSize name, or -1.
constexpr int PaperModelForName(std::string_view name) {
  if (name == kCustomPaperName) return kCustomPaperModel;
  for (size_t i = 0; i < kPapers.size(); ++i)
    if (name == kPapers[i].ppdName) return static_cast<int>(i);
  return -1;
}

// The row of a page-start paper code, or nullptr (also for the custom code).
constexpr const Paper *FindPaperByCode(unsigned code) {
  for (const Paper &p : kPapers)
    if (code == p.code) return &p;
  return nullptr;
}

}  // namespace product

#endif
