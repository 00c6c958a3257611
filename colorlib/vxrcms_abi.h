// SPDX-License-Identifier: Apache-2.0
// The binary interface between rastertoqx and a colour library (KRTBL?Zcl.so).
//
// A colour library exports nine C functions. The filter creates four jobs per page
// (one per rendering instance), hands each job one raster line at a time with VXRCMS,
// and receives every halftoned line through the lock/unlock callbacks stored in the
// job's rendering record: lock() returns the output line buffer, the library fills it
// (colour: C, M, Y, K lines of FW/8 bytes side by side; grey: one K line), then calls
// unlock(). A set bit is a dot, most significant bit leftmost.
#ifndef KAVREN_COLORLIB_VXRCMS_ABI_H
#define KAVREN_COLORLIB_VXRCMS_ABI_H

#ifdef __cplusplus
extern "C" {
#endif

typedef unsigned char *(*VXRLockCallback)(void);
typedef void (*VXRUnlockCallback)(void);

// Entry points. Job handles are ints; a negative handle or result is a refusal.
typedef int (*InitVXRCMS_t)(void *vxrColor);             // 80-byte rendering record
typedef int (*StartAdjustJob_t)(int job, void *adjust);  // 96-byte adjustment record
typedef int (*CreateVXRCMS_t)(int job);
typedef int (*UpdateScreenThread_t)(int job, int threads, int index);
typedef int (*UpdateScreenTonerTRC_t)(int job, int tonerMode, int zero);
typedef int (*VXRCMS_t)(int job, unsigned char *pixels, long long reserved, int lines,
                        int instanceLine);
typedef int (*EndVXRCMS_t)(int job);
typedef int (*StartColorAdjust_t)(int job, void *adjust);  // resolved, never called
typedef int (*UpdateScreenTRC_t)(int job, void *trc);      // resolved, never called

// Rendering record (80 bytes), byte offsets.
enum {
  VXR_RECORD_SIZE = 80,
  VXR_OFF_LOCK = 0,         // VXRLockCallback
  VXR_OFF_UNLOCK = 8,       // VXRUnlockCallback
  VXR_OFF_FLAGS = 24,       // u32: 0x44, 0x48 complementary, | 0x2000 grey guarantee
  VXR_OFF_WIDTH = 28,       // u32: line width in pixels (FWPaperWidthInPixel)
  VXR_OFF_SCALE_X = 32,     // u32: 10000
  VXR_OFF_SCALE_Y = 36,     // u32: 10000
  VXR_OFF_IMAGETYPE = 40,   // u32: 0 TextPhoto, 1 Photo, 2 WebPages, 3 Graphics, 4 POP
  VXR_OFF_RESSCREEN = 44,   // u32: 0x101 (600 dpi) or 0x401 (1200 dpi) | screen 0/0x200/0x300
  VXR_OFF_CELL = 48,        // u32: 12 at 600 dpi, 24 at 1200 dpi
  VXR_OFF_KIND = 56,        // u8[4]: colour 2,4,1,1; grey 1,9,1,1
  VXR_OFF_CONST60 = 60,     // u32: colour 2222, grey 2
  VXR_OFF_CONST64 = 64,     // u32: colour 2, grey 0
  VXR_OFF_CONST68 = 68,     // u32: 0
  VXR_OFF_TABLEPREFIX = 72  // const char *: colour-table prefix or null
};

// Adjustment record (96 bytes), byte offsets.
enum {
  ADJ_RECORD_SIZE = 96,
  ADJ_OFF_FLAGS = 0,       // u32: 8 balance set, 4 brightness set
  ADJ_OFF_BRIGHTNESS = 32, // i32 x4
  ADJ_OFF_CONTRAST = 48,   // i32 x4: background, image, graphic, text
  ADJ_OFF_CHROMA = 64,     // i32 x4: background, image, graphic, text
  ADJ_OFF_BALANCE = 80     // u32 x4: K, C, M, Y words T(High)*256 + T(Mid)*16 + T(Low)
};

#ifdef __cplusplus
}
#endif

#endif
