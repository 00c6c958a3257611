// SPDX-License-Identifier: Apache-2.0
// Translation of a job's IPP attributes into the filter's options string: the same PPD
// choices a CUPS queue with the model's PPD would mark for those attributes.
#ifndef PRINTER_APP_JOB_OPTIONS_H
#define PRINTER_APP_JOB_OPTIONS_H

#include <pappl/pappl.h>

#include <span>
#include <string>
#include <string_view>

#include "product/options.h"
#include "product/papers.h"

namespace kpa {

// One paper size of the PPD with its PWG name (the product table's paper rows).
struct MediaSize {
  const char *pwg;        // PWG self-describing name ("iso_a4_210x297mm")
  const char *pageSize;   // PPD PageSize choice ("A4")
  int width, length;      // hundredths of millimetres
  int widthPt, lengthPt;  // the PPD's size in points
};
std::span<const MediaSize> MediaSizes();

// Custom sizes the PPD accepts, in points (MinSize / MaxSize of the PPD).
constexpr int kCustomMinWidthPt = static_cast<int>(product::kCustomRange.minWidthPt);
constexpr int kCustomMinLengthPt = static_cast<int>(product::kCustomRange.minLengthPt);
constexpr int kCustomMaxWidthPt = static_cast<int>(product::kCustomRange.maxWidthPt);
constexpr int kCustomMaxLengthPt = static_cast<int>(product::kCustomRange.maxLengthPt);
// The same range as PWG names for "media-supported".
constexpr const char *kCustomMinPwg = product::kCustomRange.minPwg;
constexpr const char *kCustomMaxPwg = product::kCustomRange.maxPwg;

// The PageSize choice for a media size in hundredths of millimetres: a named size when it
// matches one within 1 mm, "Custom.WxH" (points, rounded) within the custom range, else "".
std::string PageSizeChoice(int width, int length);
// The named size within 1 mm of width x length (hundredths of millimetres), or nullptr.
const MediaSize *FindMediaSize(int width, int length);
// The page size in points the filter expects: the PPD's for a named size, else rounded.
void PageSizePoints(int width, int length, int *widthPt, int *lengthPt);

// media-type keyword <-> PPD MediaType choice (the product table's media types).
struct MediaType {
  const char *ipp;  // "stationery"
  const char *ppd;  // "Plain"
};
std::span<const MediaType> MediaTypes();

// Vendor attributes: the driver's own output-changing options, one PPD keyword each: the
// options of the product table that have a vendor attribute, in the table's order.
enum class VendorKind { Keyword, Integer, Boolean };
// ipp: keyword value, or "true"/"false" for a boolean; ppd: PPD choice.
using VendorChoice = product::Choice;
struct VendorOption {
  const char *name;     // IPP attribute name ("toner-saving")
  const char *keyword;  // PPD keyword ("TonerMode")
  VendorKind kind;
  std::span<const VendorChoice> choices;  // Keyword and Boolean
  std::span<const int> values;            // Integer: the supported values
  bool plusSign;                          // Integer: positive choices are written "+N"
  const char *defaultValue;               // IPP value of the default
};
std::span<const VendorOption> VendorOptions();
const VendorOption *FindVendorOption(std::string_view name);

// The PPD choice for an IPP value of a vendor option, "" when the value is not supported.
std::string VendorChoiceFor(const VendorOption &option, std::string_view value);

// True when an IPP attribute is a supported value of the vendor option: one value of the
// option's syntax (keyword, integer, boolean) among its -supported values.
bool VendorAttributeSupported(const VendorOption &option, ipp_attribute_t *attr);
// True when a vendor default as PAPPL passes it on (the attribute's or web form's text) is a
// supported value; the web form's checkbox sends "on".
bool VendorDefaultSupported(const VendorOption &option, std::string_view value);

// What the filter receives for one job.
struct FilterJobOptions {
  std::string options;  // argv[5]: "PageSize=A4 ColorModel=RGB ..."
  int copies = 1;       // argv[4] and the raster header's NumCopies
  bool collate = true;  // Collate choice and header field
  std::string error;    // non-empty: the job cannot be printed (the reason)
};

// Builds the filter options from PAPPL's job options; collate is true unless the job asked
// for separate-documents-uncollated-copies. pageSize, when given, is the PageSize choice
// instead of the one of the job's media (a raster document whose pages carry their size).
FilterJobOptions BuildFilterOptions(const pappl_pr_options_t &options, bool collate,
                                    const std::string &pageSize = {});

}  // namespace kpa

#endif
