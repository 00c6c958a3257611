// SPDX-License-Identifier: Apache-2.0
// The filter's state: the job (one per run, set up by main) and the page being rendered
// (reused from page to page). The steps of the job take them by reference; nothing else
// holds them.
#ifndef RASTERTOQX_JOB_STATE_H
#define RASTERTOQX_JOB_STATE_H

#include <cups/ppd.h>
#include <cups/raster.h>

#include <array>
#include <atomic>
#include <cstdint>

#include "command_blocks.h"
#include "geometry.h"
#include "page_buffers.h"
#include "raster_input.h"

struct Job {
  ppd_file_t *g_ppd = nullptr;        // the queue's PPD, opened at start
  cups_raster_t *g_raster = nullptr;  // the raster stream being read
  RasterSource g_RasterSource;        // source of g_raster

  int g_DuplexMode = 0;  // 0 simplex, 1 long-edge duplex, 2 short-edge duplex; fixed at start
  int pagemodel = 0;     // paper model index 0-11 (11 custom); can only move to 11
  int dpi = 600;         // resolution class from "DrvResolution" (or "Resolution"): 600 or 1200
  // The marked "Collate" choice is "True". CUPS's PDF-to-raster stage loses the header's
  // Collate field, so the page loop takes collation from the choice as well.
  bool g_CollateMarked = false;
  int imagerotationflag = 0;  // 1 when "ImageRotation" turns the page image by 180 degrees
  int TonerMode = 0;          // 0-3, keeps the last marked choice

  int Page = 0;                             // current page number / count of printable pages
  int printablePages = 0;                   // printable pages so far
  int isOddPage = 0;                        // 1 when a blank filler page made the duplex count even
  cups_page_header2_t g_SavedPageHeader{};  // header of the last page read, as read

  // Printable widths at 600 dpi by paper model; [kCustomPaper] follows the last custom page.
  std::array<uint32_t, kPaperModels> PaperWidthMarginInPixel = PaperWidthMargins();
  uint32_t lastPageSize[2] = {0, 0};  // PageSize of the last page, as the geometry left it
};

struct PageState {
  cups_page_header2_t g_PageHeader{};  // working page header, adjusted per page
  int OutputColorID = 0;               // 1 the page is colour (four planes), 0 grey (K only)
  int FWPaperWidthInPixel = 0;         // device line width of the page in pixels
  uint32_t PaperWidthInPixel = 0;      // paper width in pixels at the page resolution
  std::atomic<unsigned char> isNotBlankPage{0};  // set once a line of the page has ink
  bool g_SaveBlankSheet = false;                 // "KRSaveBlankSheet" is "true"; read once per page
  PageBuffers buffers;
  StartPageBlock gdiStartPage;  // the page-start block, filled while the page is prepared
};

#endif
