// SPDX-License-Identifier: Apache-2.0
// Page geometry: orientation, paper recognition, device line width and the page-start
// block fields that follow from the page header.
#ifndef RASTERTOQX_GEOMETRY_H
#define RASTERTOQX_GEOMETRY_H

#include <cups/ppd.h>
#include <cups/raster.h>

#include <array>
#include <cstdint>

#include "product/papers.h"

struct Job;
struct PageState;

// Paper models: the rows of the paper table, then the custom model.
constexpr int kPaperModels = product::kPaperModels;
constexpr int kCustomPaper = product::kCustomPaperModel;

// Printable width (paper width - 198 pixels) at 600 dpi by paper model, from the paper
// table; 0 for the custom model, whose width the job keeps.
std::array<uint32_t, kPaperModels> PaperWidthMargins();

// Paper model index of a PageSize name, or -1 when the name is not in the table.
int PaperModelForName(const char *name);

// Result of the geometry of one page.
struct PageGeometry {
  uint32_t width_pt, length_pt;  // possibly swapped page size
  int pagemodel;
  uint8_t paper_code;
  int fw;                  // FWPaperWidthInPixel
  uint32_t paper_width;    // PaperWidthInPixel
  uint32_t custom_margin;  // PaperWidthMarginInPixel[11] afterwards
  uint16_t width_01mm, length_01mm;
};

// Pure geometry (orientation, recognition, widths, sizes) of a page of w x l points at
// resolution r, for the paper model and the custom printable width so far.
PageGeometry ComputePageGeometry(uint32_t w, uint32_t l, uint32_t r, int model,
                                 uint32_t customMargin);

// True when the PPD has a marked "PageSize", "Media" or "PageRegion" choice.
bool HasMarkedPageSize(ppd_file_t *ppd);

// Applies the geometry of the page's working header to the job (paper model, custom width,
// last page size), the page (line and paper widths) and its page-start block (bytes 6,
// 44-47); swaps the header's PageSize when the page is turned upright.
void ApplyPageGeometry(Job &job, PageState &page);

// Turns a header the way ApplyPageGeometry turned the last page it was applied to, when the
// header has that page's size: the filler page of a duplex job gets the geometry of the page
// it follows.
void TurnLikeLastPage(const Job &job, cups_page_header2_t *header);

// Fills the page's values into its page-start block once the page buffers exist: bytes 8-39
// and 42-43 (its frame and seal come with StartPageBlock::Finish).
void FillStartPageValues(PageState &page);

#endif
