// SPDX-License-Identifier: Apache-2.0
#include "paper_margins.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "job_options.h"
#include "product/papers.h"

namespace kpa {
namespace {

// Points to hundredths of millimetres, rounded: 23.76 points are 838.
PaperMargins FromPoints(const product::Margins &m) {
  const auto hmm = [](float pt) { return static_cast<int>(std::lround(pt * 2540.0 / 72.0)); };
  // The values follow the member order of PaperMargins: bottom, left, right, top.
  return {hmm(m.bottom), hmm(m.left), hmm(m.right), hmm(m.top)};
}

int MarginOf(const PaperMargins &m, Side side) {
  switch (side) {
    case Side::Bottom:
      return m.bottom;
    case Side::Left:
      return m.left;
    case Side::Right:
      return m.right;
    case Side::Top:
      return m.top;
  }
  return 0;
}

// The size of a media collection; a range (the custom sizes) gives its lower bound.
bool MediaColSize(ipp_t *col, int *width, int *length) {
  // A missing attribute or collection carries on as null, so the one test of x and y below covers
  // them, and width and length stay unset on false.
  ipp_attribute_t *size = ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION);
  ipp_t *dims = size ? ippGetCollection(size, 0) : nullptr;
  ipp_attribute_t *x = dims ? ippFindAttribute(dims, "x-dimension", IPP_TAG_ZERO) : nullptr;
  ipp_attribute_t *y = dims ? ippFindAttribute(dims, "y-dimension", IPP_TAG_ZERO) : nullptr;
  if (!x || !y) return false;
  int upper;
  *width = ippGetValueTag(x) == IPP_TAG_RANGE ? ippGetRange(x, 0, &upper) : ippGetInteger(x, 0);
  *length = ippGetValueTag(y) == IPP_TAG_RANGE ? ippGetRange(y, 0, &upper) : ippGetInteger(y, 0);
  return true;
}

void SetMember(ipp_t *col, const char *name, int value) {
  // An absent or non-integer member is left as it is; nothing is added to the collection.
  if (ipp_attribute_t *a = ippFindAttribute(col, name, IPP_TAG_INTEGER))
    ippSetInteger(col, &a, 0, value);
}

// Each value is replaced by a copy with the sheet's margins: PAPPL copies media-col-database
// into the response by reference, and the printer's own stays as PAPPL keeps it.
void RewriteMediaCols(ipp_t *response, ipp_attribute_t *attr) {
  for (int i = 0, n = ippGetCount(attr); i < n; ++i) {
    ipp_t *col = ippGetCollection(attr, i);
    int width, length;
    // A value without a readable size keeps its margins, since there is no sheet to look up.
    if (!col || !MediaColSize(col, &width, &length)) continue;
    const PaperMargins m = MarginsOf(width, length);
    ipp_t *copy = ippNew();
    ippCopyAttributes(copy, col, 0, nullptr, nullptr);
    SetMember(copy, "media-bottom-margin", m.bottom);
    SetMember(copy, "media-left-margin", m.left);
    SetMember(copy, "media-right-margin", m.right);
    SetMember(copy, "media-top-margin", m.top);
    ippSetCollection(response, &attr, i, copy);
    // ippSetCollection takes its own reference, so this drops only the local one and the response
    // keeps the copy alive.
    ippDelete(copy);
  }
}

void RewriteSupported(ipp_t *response, ipp_attribute_t *attr, Side side) {
  const std::vector<int> values = SupportedMargins(side);
  const int n = static_cast<int>(values.size());
  // Index i may equal the current count, which appends a value, so a growing list has to be filled
  // in ascending order. ippSetInteger may move the attribute and then updates attr.
  for (int i = 0; i < n; ++i) ippSetInteger(response, &attr, i, values[static_cast<size_t>(i)]);
  // Leftover old values go: with 4 values before and 2 now, the 2 from index 2 on are deleted.
  if (ippGetCount(attr) > n) ippDeleteValues(response, &attr, n, ippGetCount(attr) - n);
}

}  // namespace

// A named size is one within 1 mm (FindMediaSize); custom sizes have the PPD's HWMargins.
PaperMargins MarginsOf(int width, int length) {
  // The size found is matched to the product table by its PWG name; without a match in either, the
  // hardware margins below apply.
  if (const MediaSize *size = FindMediaSize(width, length))
    for (const product::Paper &p : product::kPapers)
      if (!std::strcmp(p.pwg, size->pwg)) return FromPoints(p.margins);
  return FromPoints(product::kHardwareMargins);
}

std::vector<int> SupportedMargins(Side side) {
  // Starting with the hardware margins keeps the list from being empty, so RewriteSupported leaves
  // at least one value.
  std::vector<int> values{MarginOf(FromPoints(product::kHardwareMargins), side)};
  for (const product::Paper &p : product::kPapers)
    values.push_back(MarginOf(FromPoints(p.margins), side));
  // std::unique drops only neighbouring duplicates, so sorting comes first: 838, 0, 838 becomes 0,
  // 838.
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  return values;
}

// size_width and size_length must be set before the call, as the margins are looked up from them.
void SetMediaMargins(pappl_media_col_t *col) {
  const PaperMargins m = MarginsOf(col->size_width, col->size_length);
  col->bottom_margin = m.bottom;
  col->left_margin = m.left;
  col->right_margin = m.right;
  col->top_margin = m.top;
}

void ReportPaperMargins(ipp_t *response, ipp_attribute_t *after) {
  struct Supported {
    const char *name;
    Side side;
  };
  static constexpr Supported kSupported[] = {{"media-bottom-margin-supported", Side::Bottom},
                                             {"media-left-margin-supported", Side::Left},
                                             {"media-right-margin-supported", Side::Right},
                                             {"media-top-margin-supported", Side::Top}};
  ipp_attribute_t *a = ippFirstAttribute(response);
  // Walks to the marker, then one past it; if after is the last attribute or not in the response,
  // a ends as null and nothing is rewritten.
  if (after)
    while (a && a != after) a = ippNextAttribute(response);
  if (after && a) a = ippNextAttribute(response);
  // Collected first: rewriting a value may move the response's iteration pointer.
  std::vector<ipp_attribute_t *> attrs;
  for (; a; a = ippNextAttribute(response)) attrs.push_back(a);
  for (ipp_attribute_t *attr : attrs) {
    const char *name = ippGetName(attr);
    // Separators between attribute groups have no name, and strcmp needs one.
    if (!name) continue;
    if (!std::strcmp(name, "media-col-database") || !std::strcmp(name, "media-col-default") ||
        !std::strcmp(name, "media-col-ready")) {
      RewriteMediaCols(response, attr);
      continue;
    }
    for (const Supported &s : kSupported)
      if (!std::strcmp(name, s.name) && ippGetValueTag(attr) == IPP_TAG_INTEGER)
        RewriteSupported(response, attr, s.side);
  }
}

// Moves the message's iteration pointer, so a walk over the same message cannot continue across
// this call.
ipp_attribute_t *LastAttribute(ipp_t *ipp) {
  ipp_attribute_t *last = nullptr;
  for (ipp_attribute_t *a = ippFirstAttribute(ipp); a; a = ippNextAttribute(ipp)) last = a;
  return last;
}

}  // namespace kpa
