// SPDX-License-Identifier: Apache-2.0
// The page rendering loop: reads every page of the raster stream, renders its lines
// through the four rendering instances and hands printable pages to the page finish.
#ifndef RASTERTOQX_PAGE_LOOP_H
#define RASTERTOQX_PAGE_LOOP_H

#include <cstdint>

// Seconds of the pause after the last line of every page. Tests of the loop may shorten
// it; the program never changes it.
extern unsigned g_PagePauseSeconds;

// Supplies the next raster line of the page: fills bytes bytes of buf, or returns false when
// the data ends first.
using LineSource = bool (*)(unsigned char *buf, uint32_t bytes, void *context);

// The line loop of the current page: line n goes to the line worker of instance n mod 4,
// which renders the instance's lines in order (line_workers.h); returns with the last lines
// still being rendered. Returns false, after the lines read so far, when the source came up
// short.
bool RunLineLoop(bool duplex, LineSource source, void *context);
// Waits for every outstanding line and ends the line workers of the page.
void WaitForLineThreads();

// The steps of one page, on the page header in g_PageHeader once it is checked:
// PreparePage applies the geometry and the toner mode, allocates the page buffers, fills the
// page-start block and sets up the render instances and the band callbacks. Returns 0, or
// the exit status after its ERROR: line (1; 255 when the colour library refused an instance).
int PreparePage(bool duplex);
// RenderPageLines renders the page's lines from source (RunLineLoop), pauses after a whole
// page, waits for the last lines and ends the render instances. Returns false when the
// source came up short.
bool RenderPageLines(bool duplex, LineSource source, void *context);

// Runs the simplex (duplex false) or duplex page loop. Returns 0 when the raster stream
// has no further page or the job was cancelled, or the exit status (1 after an ERROR:
// line, also when the stream ends inside a page; 255 when the colour library refused an
// instance).
int RunPageLoop(bool duplex);

#endif
