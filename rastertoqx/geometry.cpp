// SPDX-License-Identifier: Apache-2.0
#include "geometry.h"

#include <cstdint>
#include <initializer_list>

#include "command_blocks.h"
#include "job_state.h"

namespace {

// What the geometry takes from a paper model's row; all 0 for the custom model.
struct PaperFacts {
  uint32_t marginWidth;  // printable width at 600 dpi
  uint32_t height;       // paper length at 600 dpi
  uint8_t code;          // paper code of the page-start block
  uint32_t fwBase;       // device line width at 600 dpi
  bool turnedWhenLandscape;
};

PaperFacts FactsOf(int model) {
  if (model < 0 || model >= kCustomPaper) return {};
  const product::Paper &p = product::kPapers[model];
  return {p.PrintableWidth(), p.Length600(), p.code, p.LineWidth600(), p.turnedWhenLandscape};
}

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
  for (int i = 0; i < kPaperModels; ++i) margins[i] = FactsOf(i).marginWidth;
  return margins;
}

int PaperModelForName(const char *name) {
  return name ? product::PaperModelForName(name) : -1;
}

PageGeometry ComputePageGeometry(uint32_t w, uint32_t l, uint32_t r, int model,
                                 uint32_t customMargin) {
  PageGeometry g{};
  // Orientation: turn landscape pages upright, except on custom jobs; of the pages of
  // Letter width or less only those of a size whose row says so are turned.
  const PaperFacts facts = FactsOf(model);
  if (w > l && ((w > 612 && model != kCustomPaper) || (w <= 612 && facts.turnedWhenLandscape))) {
    uint32_t t = w;
    w = l;
    l = t;
  }
  g.width_pt = w;
  g.length_pt = l;

  uint32_t margin = model == kCustomPaper ? customMargin : facts.marginWidth;
  bool standard =
      w * 600 / 72 - product::kRightMarginPixels600 == margin && l * 600 / 72 == facts.height;
  if (!standard) model = kCustomPaper;
  g.pagemodel = model;
  g.custom_margin = customMargin;

  if (standard) {
    g.paper_code = facts.code;
    g.fw = static_cast<int>(r * facts.fwBase / 600);
    g.paper_width = (margin + product::kRightMarginPixels600) * r / 600;
  } else {
    g.paper_code = 0;
    g.custom_margin = w * 600 / 72 - product::kRightMarginPixels600;
    volatile float wf = static_cast<float>(w) / 72.0f;  // single precision, step by step
    wf = wf * static_cast<float>(r);
    uint32_t wpx = TruncateToU32(wf);
    uint32_t p = (g.custom_margin + product::kRightMarginPixels600) * r / 600;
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
