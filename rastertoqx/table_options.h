// SPDX-License-Identifier: Apache-2.0
// The options of the product table that the filter reads, by keyword (checked when compiled),
// and the codes of their marked choices.
#ifndef RASTERTOQX_TABLE_OPTIONS_H
#define RASTERTOQX_TABLE_OPTIONS_H

#include <array>
#include <string_view>

#include "product/options.h"

namespace table_options {

inline constexpr const product::Option &kCollate = product::OptionNamed("Collate");
inline constexpr const product::Option &kSaveBlankSheet = product::OptionNamed("KRSaveBlankSheet");
inline constexpr const product::Option &kImageRotation = product::OptionNamed("ImageRotation");
inline constexpr const product::Option &kTonerMode = product::OptionNamed("TonerMode");
inline constexpr const product::Option &kImageType = product::OptionNamed("ImageType");
inline constexpr const product::Option &kScreen = product::OptionNamed("Screen");
inline constexpr const product::Option &kColorMatching = product::OptionNamed("IAM");
inline constexpr const product::Option &kGrayGuarantee = product::OptionNamed("GrayGuarantee");
inline constexpr const product::Option &kBrightness = product::OptionNamed("StpBrightness");
inline constexpr const product::Option &kContrast = product::OptionNamed("Contrastimage");
inline constexpr const product::Option &kChroma = product::OptionNamed("Chromaimage");

// The colour balance options in the table's order: black, cyan, magenta, yellow, each low,
// medium and high, the order of the colour library's balance values.
inline constexpr size_t kBalanceCount = [] {
  size_t n = 0;
  for (const product::Option &o : product::kOptions)
    n += std::string_view(o.group) == product::kBalanceGroup;
  return n;
}();
static_assert(kBalanceCount == 12, "the colour library takes 4 colours x 3 densities");
inline constexpr std::array<const product::Option *, kBalanceCount> kBalance = [] {
  std::array<const product::Option *, kBalanceCount> out{};
  size_t n = 0;
  for (const product::Option &o : product::kOptions)
    if (std::string_view(o.group) == product::kBalanceGroup) out[n++] = &o;
  return out;
}();

}  // namespace table_options

// The row of a choice of the option, a former one included, compared without regard to case;
// nullptr for null and for a choice the option does not have.
const product::Choice *ChoiceRow(const product::Option &option, const char *choice);
// The code of the choice, otherwise when the option does not have it.
int ChoiceCode(const product::Option &option, const char *choice, int otherwise);

#endif
