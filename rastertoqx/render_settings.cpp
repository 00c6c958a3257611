// SPDX-License-Identifier: Apache-2.0
// Option tables of the render settings and the pure builders of the colour library's records.
#include "render_settings.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "product/media_types.h"
#include "table_options.h"

alignas(8) unsigned char m_vxrColor[80];
alignas(8) unsigned char m_vxrColor1[80];
alignas(8) unsigned char m_vxrColor2[80];
alignas(8) unsigned char m_vxrColor3[80];
alignas(8) unsigned char m_adjuststr[96];
alignas(8) unsigned char m_adjuststr1[96];
alignas(8) unsigned char m_adjuststr2[96];
alignas(8) unsigned char m_adjuststr3[96];

int g_JobHandle[kRenderInstances] = {};

namespace {

// Balance value -3..3 (index value + 3) -> nibble of the balance word.
constexpr uint32_t kNibbleOf[7] = {1, 2, 3, 0, 4, 5, 6};

// Leading decimal integer of the text (sign and digits, rest ignored); 0 when there is none.
// Values past the int range read as out of range rather than overflowing.
long LeadingInteger(const char *text) {
  errno = 0;
  long v = std::strtol(text, nullptr, 10);
  if (errno == ERANGE || v > INT_MAX || v < INT_MIN) return LONG_MAX;
  return v;
}

int WithinHundred(long v) {
  return v >= -100 && v <= 100 ? static_cast<int>(v) : 0;
}

// The records are the colour library's in-memory ABI: fields in host byte order.
void StoreU32(unsigned char *rec, int off, uint32_t v) {
  std::memcpy(rec + off, &v, 4);
}
void StoreI32(unsigned char *rec, int off, int32_t v) {
  std::memcpy(rec + off, &v, 4);
}
template <typename T>
void StorePointer(unsigned char *rec, int off, T p) {
  static_assert(sizeof(T) == 8, "record pointers are 8 bytes");
  std::memcpy(rec + off, &p, sizeof p);
}

}  // namespace

int TonerModeForChoice(const char *choice, int current) {
  return choice ? ChoiceCode(table_options::kTonerMode, choice, 0) : current;
}

int BalanceValueForChoice(const product::Option &option, const char *choice) {
  if (const product::Choice *row = ChoiceRow(option, choice)) return row->code;
  // A positive value also without its sign ("3" for "+3").
  if (!choice || *choice == '+') return 0;
  for (const product::Choice &c : option.choices)
    if (c.ppd[0] == '+' && strcasecmp(c.ppd + 1, choice) == 0) return c.code;
  return 0;
}

int LevelForChoice(const product::Option &option, const char *choice) {
  if (!choice) return 0;
  if (const product::Choice *row = ChoiceRow(option, choice)) return row->code;
  // A choice named by its text ("Weakest (-100)"), else the number it starts with.
  for (const product::Choice &c : option.choices)
    if (strcasecmp(c.label, choice) == 0) return c.code;
  return WithinHundred(LeadingInteger(choice));
}

uint32_t ImageTypeForChoice(const char *choice) {
  return static_cast<uint32_t>(ChoiceCode(table_options::kImageType, choice, 0));
}

uint32_t ScreenForChoice(const char *choice) {
  return static_cast<uint32_t>(ChoiceCode(table_options::kScreen, choice, 0));
}

uint8_t MediaCodeForMediaType(unsigned cupsMediaType) {
  const product::MediaType *type = product::FindMediaTypeByCupsType(cupsMediaType);
  return (type ? *type : product::kDefaultMediaType).code;
}

uint32_t BalanceWord(int high, int mid, int low) {
  auto nibble = [](int v) -> uint32_t { return v >= -3 && v <= 3 ? kNibbleOf[v + 3] : 0; };
  return nibble(high) * 256 + nibble(mid) * 16 + nibble(low);
}

void BuildAdjustRecord(const RenderChoices &c, unsigned char *out) {
  std::memset(out, 0, ADJ_RECORD_SIZE);
  int balance[12];
  bool anyBalance = false;
  for (int i = 0; i < 12; ++i) {
    balance[i] = c.colour || i < 3 ? c.balance[i] : 0;  // a grey page keeps Black only
    anyBalance = anyBalance || balance[i] != 0;
  }
  uint32_t flags = (anyBalance ? 8u : 0u) | (c.brightness != 0 ? 4u : 0u);
  StoreU32(out, ADJ_OFF_FLAGS, flags);
  // The record has a contrast and a chroma per object type (background, image, graphic,
  // text); CUPS raster carries no object types, so each page's one value goes into all four.
  for (int i = 0; i < 4; ++i) {
    StoreI32(out, ADJ_OFF_BRIGHTNESS + 4 * i, c.brightness);
    StoreI32(out, ADJ_OFF_CONTRAST + 4 * i, c.contrast);
    StoreI32(out, ADJ_OFF_CHROMA + 4 * i, c.chroma);
  }
  if (anyBalance) {
    // Words of K, C, M, Y from their Low, Mid, High values.
    for (int colour = 0; colour < 4; ++colour) {
      const int *v = balance + 3 * colour;
      StoreU32(out, ADJ_OFF_BALANCE + 4 * colour, BalanceWord(v[2], v[1], v[0]));
    }
  }
}

void BuildRenderRecord(const RenderChoices &c, VXRLockCallback lock, VXRUnlockCallback unlock,
                       unsigned char *out) {
  std::memset(out, 0, VXR_RECORD_SIZE);
  StorePointer(out, VXR_OFF_LOCK, lock);
  StorePointer(out, VXR_OFF_UNLOCK, unlock);
  uint32_t flags = c.colour && c.complementary ? 0x48 : 0x44;
  if (c.grayGuarantee) flags |= 0x2000;
  StoreU32(out, VXR_OFF_FLAGS, flags);
  StoreU32(out, VXR_OFF_WIDTH, static_cast<uint32_t>(c.fw));
  StoreU32(out, VXR_OFF_SCALE_X, 10000);
  StoreU32(out, VXR_OFF_SCALE_Y, 10000);
  StoreU32(out, VXR_OFF_IMAGETYPE, c.colour && !c.complementary ? c.imageType : 0);
  StoreU32(out, VXR_OFF_RESSCREEN, (c.resolution == 1200 ? 0x401u : 0x101u) | c.screen);
  StoreU32(out, VXR_OFF_CELL, c.resolution == 600 ? 12 : 24);
  static constexpr unsigned char kColourKind[4] = {2, 4, 1, 1};
  static constexpr unsigned char kGreyKind[4] = {1, 9, 1, 1};
  std::memcpy(out + VXR_OFF_KIND, c.colour ? kColourKind : kGreyKind, 4);
  StoreU32(out, VXR_OFF_CONST60, c.colour ? 2222 : 2);
  StoreU32(out, VXR_OFF_CONST64, c.colour ? 2 : 0);
  StoreU32(out, VXR_OFF_CONST68, 0);
  StorePointer(out, VXR_OFF_TABLEPREFIX, c.tablePrefix);
}
