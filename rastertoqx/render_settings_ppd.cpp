// SPDX-License-Identifier: Apache-2.0
// Render settings read from the PPD's marked choices, and the creation of the page's four
// rendering instances in the colour library.
#include <cstring>
#include <string>

#include "band_callbacks.h"
#include "colorlib_binding.h"
#include "command_blocks.h"
#include "job_state.h"
#include "product/media_types.h"
#include "render_settings.h"
#include "table_options.h"

namespace {

// Callbacks and records of the instances, named by their number: four of each.
static_assert(kRenderInstances == 4);
constexpr VXRLockCallback kLock[kRenderInstances] = {LockBuffer, LockBuffer1, LockBuffer2,
                                                     LockBuffer3};
constexpr VXRUnlockCallback kUnlock[kRenderInstances] = {UnlockBuffer, UnlockBuffer1, UnlockBuffer2,
                                                         UnlockBuffer3};
constexpr VXRUnlockCallback kDupUnlock[kRenderInstances] = {dupUnlockBuffer, dupUnlockBuffer1,
                                                            dupUnlockBuffer2, dupUnlockBuffer3};

unsigned char *const kRecords[kRenderInstances] = {m_vxrColor, m_vxrColor1, m_vxrColor2,
                                                   m_vxrColor3};
unsigned char *const kAdjusts[kRenderInstances] = {m_adjuststr, m_adjuststr1, m_adjuststr2,
                                                   m_adjuststr3};

std::string g_TablePrefix;  // colour-table prefix text the records point at during a page

// The code of the option's marked choice, 0 when it has none or one the option lacks.
int MarkedCode(ppd_file_t *ppd, const product::Option &option) {
  return ChoiceCode(option, RenderChoice(ppd, option.keyword), 0);
}

bool LibraryBound() {
  return pfInitVXRCMS && pfStartAdjustJob && pfCreateVXRCMS && pfUpdateScreenThread;
}

}  // namespace

const char *RenderChoice(ppd_file_t *ppd, const char *keyword) {
  if (!ppd) return nullptr;
  ppd_choice_t *choice = ppdFindMarkedChoice(ppd, keyword);
  return choice ? choice->choice : nullptr;
}

void ReadTonerMode(Job &job) {
  job.TonerMode =
      TonerModeForChoice(RenderChoice(job.g_ppd, table_options::kTonerMode.keyword), job.TonerMode);
}

uint8_t ResolveMediaCode(ppd_file_t *ppd, cups_page_header2_t *header) {
  const product::MediaType &covers = product::kConflictMediaType;
  if (ppd && ppdIsMarked(ppd, "MediaType", covers.ppd)) {
    header->cupsMediaType = covers.cupsMediaType;
    return covers.code;
  }
  return MediaCodeForMediaType(header->cupsMediaType);
}

RenderChoices ReadRenderChoices(ppd_file_t *ppd, const cups_page_header2_t *header, int fw) {
  RenderChoices c{};
  c.colour = header->cupsBitsPerPixel != 8;
  c.resolution = header->HWResolution[0];
  c.fw = fw;
  namespace opt = table_options;
  static_assert(sizeof c.balance / sizeof c.balance[0] == opt::kBalance.size());
  for (size_t i = 0; i < opt::kBalance.size(); ++i) {
    const product::Option &balance = *opt::kBalance[i];
    c.balance[i] =
        c.colour || i < 3 ? BalanceValueForChoice(balance, RenderChoice(ppd, balance.keyword)) : 0;
  }
  c.brightness = LevelForChoice(opt::kBrightness, RenderChoice(ppd, opt::kBrightness.keyword));
  // The one Contrast and Chroma of the page. Queues made from older PPDs may still mark
  // Contrasttext, Chromabackground and the like: those never changed a page and are not read.
  c.contrast = LevelForChoice(opt::kContrast, RenderChoice(ppd, opt::kContrast.keyword));
  c.chroma = LevelForChoice(opt::kChroma, RenderChoice(ppd, opt::kChroma.keyword));
  if (c.colour) {
    c.imageType = ImageTypeForChoice(RenderChoice(ppd, opt::kImageType.keyword));
    c.complementary = MarkedCode(ppd, opt::kColorMatching) != 0;
  }
  c.grayGuarantee = MarkedCode(ppd, opt::kGrayGuarantee) != 0;
  c.screen = ScreenForChoice(RenderChoice(ppd, opt::kScreen.keyword));
  ppd_attr_t *product = ppd ? ppdFindAttr(ppd, "Product", nullptr) : nullptr;
  const char *prefix = product ? ColorTablePrefixForProduct(product->value) : nullptr;
  // Our own copy, so the records' pointer stays valid for the whole page.
  g_TablePrefix = prefix ? prefix : "";
  c.tablePrefix = prefix ? g_TablePrefix.c_str() : nullptr;
  return c;
}

bool PrepareRenderInstances(ppd_file_t *ppd, PageState &page, bool duplexLoop) {
  cups_page_header2_t *header = &page.g_PageHeader;
  RenderChoices c = ReadRenderChoices(ppd, header, page.FWPaperWidthInPixel);
  BuildAdjustRecord(c, m_adjuststr);
  BuildRenderRecord(c, kLock[0], duplexLoop ? kDupUnlock[0] : kUnlock[0], m_vxrColor);
  page.gdiStartPage.Edit().Set(kSpMediaCode, ResolveMediaCode(ppd, header));

  // Without a bound library there is nothing to render with: treat it as a refusal.
  if (!LibraryBound()) return false;

  bool refused = false;
  for (int i = 0; i < kRenderInstances; ++i) {
    unsigned char *rec = kRecords[i];
    if (i > 0) {
      std::memcpy(rec + 16, m_vxrColor + 16, VXR_RECORD_SIZE - 16);
      std::memset(rec, 0, 16);
      std::memcpy(rec + VXR_OFF_LOCK, &kLock[i], sizeof kLock[i]);
      VXRUnlockCallback unlock = duplexLoop ? kDupUnlock[i] : kUnlock[i];
      std::memcpy(rec + VXR_OFF_UNLOCK, &unlock, sizeof unlock);
    }
    g_JobHandle[i] = pfInitVXRCMS(rec);
    refused = refused || g_JobHandle[i] < 0;
  }
  if (refused) return false;

  for (int i = 1; i < kRenderInstances; ++i) std::memcpy(kAdjusts[i], m_adjuststr, ADJ_RECORD_SIZE);
  for (int i = 0; i < kRenderInstances; ++i) pfStartAdjustJob(g_JobHandle[i], kAdjusts[i]);
  for (int i = 0; i < kRenderInstances; ++i) pfCreateVXRCMS(g_JobHandle[i]);
  bool screenRefused = false;
  for (int i = 0; i < kRenderInstances; ++i)
    screenRefused = pfUpdateScreenThread(g_JobHandle[i], kRenderInstances, i) < 0 || screenRefused;
  return !screenRefused;
}

void ApplyTonerMode(const Job &job) {
  if (!pfUpdateScreenTonerTRC) return;
  for (int i = 0; i < kRenderInstances; ++i)
    pfUpdateScreenTonerTRC(g_JobHandle[i], job.TonerMode, 0);
}

void EndRenderInstances() {
  if (!pfEndVXRCMS) return;
  for (int i = 0; i < 4; ++i)
    if (g_JobHandle[i] >= 0) pfEndVXRCMS(g_JobHandle[i]);
}
