// SPDX-License-Identifier: Apache-2.0
// Job-wide state of the filter: one job per process, set up by main and read by every step.
#ifndef RASTERTOQX_JOB_STATE_H
#define RASTERTOQX_JOB_STATE_H

#include <cups/ppd.h>
#include <cups/raster.h>

#include <csignal>

extern int g_DuplexMode;  // 0 simplex, 1 long-edge duplex, 2 short-edge duplex; fixed at start
extern int pagemodel;     // paper model index 0-11 (11 custom); can only move to 11
extern int dpi;  // resolution class from "DrvResolution" (or "Resolution"): 600 or 1200
extern volatile std::sig_atomic_t Canceled;  // set to 1 by the SIGTERM handler
extern int Page;                             // current page number / count of printable pages
extern int OutputColorID;      // 1 the current page is colour (four planes), 0 grey (K only)
extern int imagerotationflag;  // 1 when "ImageRotation" turns the page image by 180 degrees

extern cups_page_header2_t g_PageHeader;       // working page header, adjusted per page
extern cups_page_header2_t g_SavedPageHeader;  // header of the last page read, as read

extern ppd_file_t *g_ppd;        // the queue's PPD, opened at start
extern cups_raster_t *g_raster;  // the raster stream being read

#endif
