// Line feeding: the per-line thread functions that test a line for ink, mirror it on
// turned pages and hand it to the colour library.
#ifndef RASTERTOQX_LINE_FEED_H
#define RASTERTOQX_LINE_FEED_H

#include <cups/ppd.h>
#include <cups/raster.h>

#include <atomic>
#include <cstdint>

// Argument of a line thread, one per rendering instance.
struct LineTask {
  cups_raster_t *raster;               // not used by the thread
  cups_page_header2_t header;          // copy of the working page header
  unsigned char *line;                 // the instance's line buffer
  std::atomic<unsigned char> *notBlank;  // &isNotBlankPage
  ppd_file_t *ppd;
  uint32_t *paperWidth;                // &PaperWidthInPixel
  long long reserved;                  // always 0, passed on to VXRCMS
  int instanceLine;                    // page line / 4
  int job;                             // colour-library job handle
};

extern std::atomic<unsigned char> isNotBlankPage;  // set once a line of the page has ink
extern bool g_SaveBlankSheet;  // "KRSaveBlankSheet" is "true"; read once per page

// Reads the "KRSaveBlankSheet" choice on the main thread before the line threads start.
void ReadBlankSheetChoice(ppd_file_t *ppd);

// Thread functions; arg is a LineTask*. Both return null.
void *line_process_function_nodup(void *arg);  // simplex page loop
void *line_process_function(void *arg);        // duplex page loop

#endif
