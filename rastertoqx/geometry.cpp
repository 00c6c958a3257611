// SPDX-License-Identifier: Apache-2.0
#include "geometry.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "command_blocks.h"
#include "job_state.h"

namespace {

struct PaperRow {
  const char *name;      // PageSize choice name
  uint32_t marginWidth;  // printable width at 600 dpi (paper width - 198 pixels)
  uint32_t height;       // paper length at 600 dpi
  uint8_t code;          // paper code of the page-start block
  uint32_t fwBase;       // device line width at 600 dpi
};

constexpr PaperRow kPaperTable[kPaperModels] = {
    {"Letter", 4902, 6600, 1, 5120},    {"A4", 4760, 7016, 2, 5120},
    {"A5", 3302, 4958, 3, 3584},        {"A6", 2277, 3500, 4, 2560},
    {"B5", 4102, 6075, 5, 4608},        {"B6", 2827, 4300, 6, 3072},
    {"Executive", 4152, 6300, 7, 4608}, {"16K", 4168, 6141, 8, 4608},
    {"A5LEF", 4760, 3500, 10, 5120},    {"B6LEF", 4102, 3025, 11, 4608},
    {"Legal", 4902, 8400, 9, 5120},     {"Custom", 0, 0, 0, 0},
};

// Truncates a non-negative float to uint32_t; values outside the range (and NaN) saturate
// instead of being undefined.
uint32_t TruncateToU32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return UINT32_MAX;
  return static_cast<uint32_t>(v);
}

}  // namespace

std::array<uint32_t, kPaperModels> PaperWidthMargins() {
  std::array<uint32_t, kPaperModels> margins{};
  for (int i = 0; i < kPaperModels; ++i) margins[i] = kPaperTable[i].marginWidth;
  return margins;
}

int PaperModelForName(const char *name) {
  if (!name) return -1;
  for (int i = 0; i < kPaperModels; ++i)
    if (std::strcmp(kPaperTable[i].name, name) == 0) return i;
  return -1;
}

PageGeometry ComputePageGeometry(uint32_t w, uint32_t l, uint32_t r, int model,
                                 uint32_t customMargin) {
  PageGeometry g{};
  // Orientation: turn landscape pages upright, except on custom jobs; an A6 page delivered
  // long edge first is the only page of Letter width or less that is turned.
  if (w > l && ((w > 612 && model != kCustomPaper) || (w <= 612 && model == 3))) {
    uint32_t t = w;
    w = l;
    l = t;
  }
  g.width_pt = w;
  g.length_pt = l;

  uint32_t margin = model == kCustomPaper ? customMargin : kPaperTable[model].marginWidth;
  bool standard = w * 600 / 72 - 198 == margin && l * 600 / 72 == kPaperTable[model].height;
  if (!standard) model = kCustomPaper;
  g.pagemodel = model;
  g.custom_margin = customMargin;

  if (standard) {
    const PaperRow &row = kPaperTable[model];
    g.paper_code = row.code;
    g.fw = static_cast<int>(r * row.fwBase / 600);
    g.paper_width = (margin + 198) * r / 600;
  } else {
    g.paper_code = 0;
    g.custom_margin = w * 600 / 72 - 198;
    volatile float wf = static_cast<float>(w) / 72.0f;  // single precision, step by step
    wf = wf * static_cast<float>(r);
    uint32_t wpx = TruncateToU32(wf);
    uint32_t p = (g.custom_margin + 198) * r / 600;
    if (wpx % 512 != 0) {
      uint32_t fw = wpx / 512 * 512 + 512;  // wraps only for widths the page check refuses
      g.fw = static_cast<int>(fw);
      volatile float t = static_cast<float>(w) / -72.0f;
      t = t * static_cast<float>(r);
      t = static_cast<float>(fw) + t;
      t = t + static_cast<float>(p);
      g.paper_width = TruncateToU32(t);
    } else {
      g.fw = static_cast<int>(wpx);
      g.paper_width = p;
    }
  }
  g.width_01mm = static_cast<uint16_t>(w * 254 / 72);
  g.length_01mm = static_cast<uint16_t>(l * 254 / 72);
  return g;
}

void ApplyPageGeometry(Job &job, PageState &page) {
  cups_page_header2_t *header = &page.g_PageHeader;
  PageGeometry g =
      ComputePageGeometry(header->PageSize[0], header->PageSize[1], header->HWResolution[0],
                          job.pagemodel, job.PaperWidthMarginInPixel[kCustomPaper]);
  header->PageSize[0] = job.lastPageSize[0] = g.width_pt;
  header->PageSize[1] = job.lastPageSize[1] = g.length_pt;
  job.pagemodel = g.pagemodel;
  if (g.pagemodel == kCustomPaper) job.PaperWidthMarginInPixel[kCustomPaper] = g.custom_margin;
  page.FWPaperWidthInPixel = g.fw;
  page.PaperWidthInPixel = g.paper_width;
  page.gdiStartPage.Edit()
      .Set(kSpPaperCode, g.paper_code)
      .Set(kSpPaperWidth, g.width_01mm)
      .Set(kSpPaperLength, g.length_01mm);
}

void TurnLikeLastPage(const Job &job, cups_page_header2_t *header) {
  if (header->PageSize[0] == job.lastPageSize[1] && header->PageSize[1] == job.lastPageSize[0]) {
    header->PageSize[0] = job.lastPageSize[0];
    header->PageSize[1] = job.lastPageSize[1];
  }
}

void FillStartPageValues(PageState &page) {
  const cups_page_header2_t *header = &page.g_PageHeader;
  const uint32_t fw = static_cast<uint32_t>(page.FWPaperWidthInPixel);
  uint32_t b = fw / 8;
  uint32_t h = header->cupsHeight;
  bool colour = header->cupsBitsPerPixel != 8;
  uint32_t plane = b * h;
  uint32_t raw = colour ? 4 * plane : plane;
  CommandBlock sp = page.gdiStartPage.Edit();
  sp.Set(kSpLineWidth, fw).Set(kSpLines, h).Set(kSpRawSize, raw).Set(kSpTotalLength, raw);
  // The plane lengths hold the raw sizes until compression stores the real ones.
  if (colour) {
    for (BlockField32 len : {kSpLenK, kSpLenC, kSpLenM, kSpLenY}) sp.Set(len, plane);
  } else {
    sp.Set(kSpLenK, plane / 4).Set(kSpLenC, 0).Set(kSpLenM, 0).Set(kSpLenY, 0);
  }
  sp.Set(kSpResolution, static_cast<uint16_t>(header->HWResolution[0]));
}
