// SPDX-License-Identifier: Apache-2.0
// Plane buffers and band callbacks: the colour library's lock/unlock callbacks copy each
// halftoned line into its row of the page's planes, upright or turned.
#ifndef RASTERTOQX_BAND_CALLBACKS_H
#define RASTERTOQX_BAND_CALLBACKS_H

#include <cups/ppd.h>

#include <cstdint>

struct Job;
struct PageState;

// True when the job's current page is turned by 180 degrees.
bool IsTurnedPage(const Job &job);

// Page start: reads "ImageRotation" into the job, then PlaceBandStarts. Runs on the main
// thread before the first line is rendered.
void StartPageBands(Job &job, PageState &page);

// Reads "ImageRotation" into *imagerotationflag; an unmarked keyword keeps the flag.
void ReadImageRotation(ppd_file_t *ppd, int *imagerotationflag);
// The page start without the PPD read: points the callbacks at the page's output line
// buffers and planes, and every instance stores its first line next.
void PlaceBandStarts(const Job &job, const PageState &page);

// Grey row length m in bytes for a printable width of `margin` pixels at 600 dpi and the
// resolution class dpi; simplexInstance0 selects the rule of UnlockBuffer. The callbacks
// copy min(m, B) bytes so that a row is never overrun.
int GreyRowLength(uint32_t margin, int dpi, bool simplexInstance0);
// Lines of the current page that instance i has stored so far; lines past the end of the
// planes are dropped and not counted.
int BandLinesStored(int instance);

unsigned char *LockBuffer(void);
unsigned char *LockBuffer1(void);
unsigned char *LockBuffer2(void);
unsigned char *LockBuffer3(void);
void UnlockBuffer(void);
void UnlockBuffer1(void);
void UnlockBuffer2(void);
void UnlockBuffer3(void);
void dupUnlockBuffer(void);
void dupUnlockBuffer1(void);
void dupUnlockBuffer2(void);
void dupUnlockBuffer3(void);

#endif
