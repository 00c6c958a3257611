// SPDX-License-Identifier: Apache-2.0
// Render settings from the PPD options: the colour library's rendering and adjustment
// records, the toner mode, the media code, and the four rendering instances of a page.
#ifndef RASTERTOQX_RENDER_SETTINGS_H
#define RASTERTOQX_RENDER_SETTINGS_H

#include <cups/ppd.h>
#include <cups/raster.h>

#include <cstdint>

#include "product/options.h"
#include "render_instances.h"
#include "vxrcms_abi.h"

struct Job;
struct PageState;

// Rendering records of instances 0-3 (80 bytes) and adjustment records (96 bytes).
alignas(8) extern unsigned char m_vxrColor[80];
alignas(8) extern unsigned char m_vxrColor1[80];
alignas(8) extern unsigned char m_vxrColor2[80];
alignas(8) extern unsigned char m_vxrColor3[80];
alignas(8) extern unsigned char m_adjuststr[96];
alignas(8) extern unsigned char m_adjuststr1[96];
alignas(8) extern unsigned char m_adjuststr2[96];
alignas(8) extern unsigned char m_adjuststr3[96];

extern int g_JobHandle[kRenderInstances];  // job handles of the instances

// Pure option mappings (choice text -> the code of the product table's choice), shared by the
// steps below and the tests. Choices compare without regard to case.
int TonerModeForChoice(const char *choice, int current);  // current when choice is null
// A colour balance option's -3..3, 0 for null/unknown.
int BalanceValueForChoice(const product::Option &option, const char *choice);
// StpBrightness, Contrastimage, Chromaimage: a choice by name or text, else the number the
// choice starts with within -100..100, else 0.
int LevelForChoice(const product::Option &option, const char *choice);
uint32_t ImageTypeForChoice(const char *choice);
uint32_t ScreenForChoice(const char *choice);
uint8_t MediaCodeForMediaType(unsigned cupsMediaType);  // unknown types as the default
uint32_t BalanceWord(int high, int mid, int low);

// Choice values of one page, read from the PPD; the records are built from them.
struct RenderChoices {
  bool colour;              // cupsBitsPerPixel != 8
  uint32_t resolution;      // page resolution R (HWResolution[0])
  int fw;                   // FWPaperWidthInPixel
  int balance[12];          // K, C, M, Y x Low, Mid, High (-3..3); C, M, Y 0 on a grey page
  int brightness;           // -100..100
  int contrast;             // "Contrastimage" -100..100, for every object of the page
  int chroma;               // "Chromaimage" -100..100, for every object of the page
  uint32_t imageType;       // "ImageType" code (colour pages)
  bool complementary;       // "IAM" "Complementary" on a colour page
  bool grayGuarantee;       // "GrayGuarantee" "ON"
  uint32_t screen;          // "Screen" value
  const char *tablePrefix;  // colour-table prefix or null; must outlive the page's instances
};

// Marked choice text of a keyword, or null when the keyword is unmarked or missing.
const char *RenderChoice(ppd_file_t *ppd, const char *keyword);
// Reads every choice of a page from the PPD (does not touch the records).
RenderChoices ReadRenderChoices(ppd_file_t *ppd, const cups_page_header2_t *header, int fw);
// Pure record builders: the 96-byte adjustment record and the 80-byte rendering record
// (host byte order, as the colour library reads it).
void BuildAdjustRecord(const RenderChoices &c, unsigned char *out);
void BuildRenderRecord(const RenderChoices &c, VXRLockCallback lock, VXRUnlockCallback unlock,
                       unsigned char *out);

// Reads "TonerMode" of the job's PPD into the job (an unmarked keyword keeps the mode);
// called before the page buffers exist.
void ReadTonerMode(Job &job);
// Fills the records of the page, writes the media code to byte 7 of its page-start block
// (possibly setting its header's cupsMediaType to 2), and creates the four instances. duplexLoop
// selects the duplex unlock callbacks. Returns false when the colour library refused an instance
// (the filter then ends with status 255).
bool PrepareRenderInstances(ppd_file_t *ppd, PageState &page, bool duplexLoop);
// Applies the job's toner mode to instances 0-3 (UpdateScreenTonerTRC(handle, TonerMode,
// 0)), after they have been created.
void ApplyTonerMode(const Job &job);
// EndVXRCMS for the accepted instances 0-3 in order.
void EndRenderInstances();

// Media code of the page (byte 7 of the page-start block), also used by the filler page.
uint8_t ResolveMediaCode(ppd_file_t *ppd, cups_page_header2_t *header);

#endif
