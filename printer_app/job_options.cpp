// SPDX-License-Identifier: Apache-2.0
#include "job_options.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "product/media_types.h"

namespace kpa {
namespace {

// A size within 1 mm (100 hundredths) of a named size is that size.
constexpr long long kMediaSizeTolerance = 100;

// Filled at compile time in the order of product::kPapers. That order matters: FindMediaSize
// returns the first entry within tolerance, so of two papers closer together than that, the
// earlier one wins.
constexpr std::array<MediaSize, product::kPapers.size()> kMediaSizes = [] {
  std::array<MediaSize, product::kPapers.size()> out{};
  for (size_t i = 0; i < out.size(); ++i) {
    const product::Paper &p = product::kPapers[i];
    out[i] = {p.pwg,
              p.ppdName,
              p.width,
              p.length,
              static_cast<int>(p.widthPt),
              static_cast<int>(p.lengthPt)};
  }
  return out;
}();

constexpr std::array<MediaType, product::kMediaTypes.size()> kMediaTypes = [] {
  std::array<MediaType, product::kMediaTypes.size()> out{};
  for (size_t i = 0; i < out.size(); ++i)
    out[i] = {product::kMediaTypes[i].ipp, product::kMediaTypes[i].ppd};
  return out;
}();

// Counts just the options that have an IPP name, the same test VendorTable uses to skip entries,
// so the assertion below bounds the table that is really built. An option added beyond PAPPL's
// limit stops the build.
constexpr size_t kVendorOptionCount = [] {
  size_t n = 0;
  for (const product::Option &o : product::kOptions) n += o.ipp != nullptr;
  return n;
}();
static_assert(kVendorOptionCount <= PAPPL_MAX_VENDOR);

VendorKind KindOf(product::IppSyntax syntax) {
  switch (syntax) {
    case product::IppSyntax::Integer:
      return VendorKind::Integer;
    case product::IppSyntax::Boolean:
      return VendorKind::Boolean;
    default:
      return VendorKind::Keyword;
  }
}

// The vendor options with the storage their integer values and defaults point into, built
// in place so that the spans and pointers stay valid.
struct VendorTable {
  VendorTable();
  std::vector<VendorOption> options;
  std::deque<std::vector<int>> values;
  std::deque<std::string> defaults;
};

VendorTable::VendorTable() {
  for (const product::Option &o : product::kOptions) {
    if (!o.ipp) continue;
    VendorOption v{o.ipp, o.keyword, KindOf(o.syntax), {}, {}, false, nullptr};
    if (v.kind == VendorKind::Integer) {
      // A deque's emplace_back leaves earlier elements where they are, so this reference and the
      // spans already handed out stay valid as more options are added.
      std::vector<int> &codes = values.emplace_back();
      for (const product::Choice &c : o.choices) {
        codes.push_back(c.code);
        // One choice written with a leading "+" marks the whole option; VendorChoiceFor then puts
        // the sign on each positive value.
        v.plusSign = v.plusSign || c.ppd[0] == '+';
      }
      // Taken after the loop: push_back may move the vector's buffer, which would leave an earlier
      // span dangling.
      v.values = codes;
      // The pointer is into the string held by the deque. In a vector, growth would move short
      // strings, and their characters with them.
      v.defaultValue = defaults.emplace_back(std::to_string(o.Default().code)).c_str();
    } else {
      v.choices = o.choices;
      v.defaultValue = o.Default().ipp;
    }
    options.push_back(v);
  }
}

const VendorTable &Vendor() {
  // Built on the first call and kept until the process ends, so pointers and spans into it can be
  // held freely. Copying the table would leave the copy's entries pointing into the original's
  // storage.
  static const VendorTable table;
  return table;
}

const char *MediaTypeChoice(const char *ipp) {
  for (const MediaType &t : kMediaTypes)
    if (std::strcmp(ipp, t.ipp) == 0) return t.ppd;
  return nullptr;
}

const char *SidesChoice(pappl_sides_t sides) {
  switch (sides) {
    case PAPPL_SIDES_TWO_SIDED_LONG_EDGE:
      return "DuplexNoTumble";
    case PAPPL_SIDES_TWO_SIDED_SHORT_EDGE:
      return "DuplexTumble";
    default:
      return "None";
  }
}

// Appends one name=value pair, with a space before all but the first. Nothing is quoted, so a
// value must not contain spaces.
void Add(std::string *out, std::string_view name, std::string_view value) {
  if (!out->empty()) *out += ' ';
  *out += name;
  *out += '=';
  *out += value;
}

}  // namespace

std::span<const MediaSize> MediaSizes() {
  return kMediaSizes;
}
std::span<const MediaType> MediaTypes() {
  return kMediaTypes;
}
std::span<const VendorOption> VendorOptions() {
  return Vendor().options;
}

const VendorOption *FindVendorOption(std::string_view name) {
  for (const VendorOption &o : VendorOptions())
    if (name == o.name) return &o;
  return nullptr;
}

// Both sides must be within the tolerance, limits included: a table width of 21000 takes 20900 to
// 21100. Width and length are not swapped, so a rotated sheet is a different size.
const MediaSize *FindMediaSize(int width, int length) {
  // 64-bit differences: any int a client sends is a size that just matches nothing.
  auto near = [](int a, int b) {
    return std::llabs(static_cast<long long>(a) - b) <= kMediaSizeTolerance;
  };
  for (const MediaSize &m : kMediaSizes)
    if (near(width, m.width) && near(length, m.length)) return &m;
  return nullptr;
}

// A named size gives its table points, not a conversion. Other sizes are converted from hundredths
// of a millimetre and rounded: 10000 x 15000 gives 283 x 425.
void PageSizePoints(int width, int length, int *widthPt, int *lengthPt) {
  if (const MediaSize *m = FindMediaSize(width, length)) {
    *widthPt = m->widthPt;
    *lengthPt = m->lengthPt;
  } else {
    *widthPt = static_cast<int>(std::lround(width * 72.0 / 2540.0));
    *lengthPt = static_cast<int>(std::lround(length * 72.0 / 2540.0));
  }
}

// The limits are checked on the rounded points, the same numbers that go into the text: an unnamed
// 10000 x 15000 within them becomes "Custom.283x425". An empty result means unsupported, which
// BuildFilterOptions reports as an error.
std::string PageSizeChoice(int width, int length) {
  if (const MediaSize *m = FindMediaSize(width, length)) return m->pageSize;
  const long w = std::lround(width * 72.0 / 2540.0), l = std::lround(length * 72.0 / 2540.0);
  if (w < kCustomMinWidthPt || w > kCustomMaxWidthPt || l < kCustomMinLengthPt ||
      l > kCustomMaxLengthPt)
    return {};
  return "Custom." + std::to_string(w) + "x" + std::to_string(l);
}

// Translates an IPP value to its PPD choice, or returns empty when the option does not offer it.
// With plusSign, "5" becomes "+5", while "0" and "-5" stay as they are.
std::string VendorChoiceFor(const VendorOption &option, std::string_view value) {
  if (option.kind == VendorKind::Integer) {
    std::string text(value);
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // Empty text needs its own test: strtol would return 0 with end at the terminator, just as for
    // a valid number. Trailing characters, as in "5x", are refused.
    if (text.empty() || *end) return {};
    for (int allowed : option.values)
      if (allowed == v) return (option.plusSign && v > 0 ? "+" : "") + std::to_string(v);
    return {};
  }
  for (const VendorChoice &c : option.choices)
    if (value == c.ipp) return c.ppd;
  return {};
}

bool VendorAttributeSupported(const VendorOption &option, ipp_attribute_t *attr) {
  if (ippGetCount(attr) != 1) return false;
  switch (option.kind) {
    case VendorKind::Keyword: {
      // Checked for null before the call below, since a string_view cannot be made from a null
      // pointer.
      const char *value = ippGetString(attr, 0, nullptr);
      return ippGetValueTag(attr) == IPP_TAG_KEYWORD && value &&
             !VendorChoiceFor(option, value).empty();
    }
    case VendorKind::Integer:
      // The number goes through the same text lookup as a job's value, so what is accepted here
      // can also be translated in BuildFilterOptions.
      return ippGetValueTag(attr) == IPP_TAG_INTEGER &&
             !VendorChoiceFor(option, std::to_string(ippGetInteger(attr, 0))).empty();
    case VendorKind::Boolean:
      return ippGetValueTag(attr) == IPP_TAG_BOOLEAN;
  }
  return false;
}

bool VendorDefaultSupported(const VendorOption &option, std::string_view value) {
  if (option.kind == VendorKind::Boolean && value == "on") return true;
  return !VendorChoiceFor(option, value).empty();
}

FilterJobOptions BuildFilterOptions(const pappl_pr_options_t &options, bool collate,
                                    const std::string &pageSizeOverride) {
  FilterJobOptions out;
  std::string pageSize = !pageSizeOverride.empty()
                             ? pageSizeOverride
                             : PageSizeChoice(options.media.size_width, options.media.size_length);
  // Without a page size the job cannot go on: options stays empty and error carries the message.
  // Sizes are in hundredths of a millimetre, so 21000 prints as 210.0.
  if (pageSize.empty()) {
    char text[160];
    std::snprintf(text, sizeof text, "Media size %s (%.1fx%.1f mm) is not supported.",
                  options.media.size_name, options.media.size_width / 100.0,
                  options.media.size_length / 100.0);
    out.error = text;
    return out;
  }
  Add(&out.options, "PageSize", pageSize);
  const char *type = MediaTypeChoice(options.media.type);
  // An unknown media type falls back to the default one, where an unknown size is an error.
  Add(&out.options, "MediaType", type ? type : product::kDefaultMediaType.ppd);
  Add(&out.options, "ColorModel",
      options.print_color_mode == PAPPL_COLOR_MODE_MONOCHROME ? "Gray" : "RGB");
  // The shipped PPDs offer the standard "Resolution"; the filter's resolution class follows it.
  Add(&out.options, "Resolution",
      options.printer_resolution[0] >= 1200 ? "1200x1200dpi" : "600x600dpi");
  Add(&out.options, "Duplex", SidesChoice(options.sides));
  // Zero or a negative count means one copy.
  out.copies = options.copies > 0 ? options.copies : 1;
  out.collate = collate;
  Add(&out.options, "Collate", collate ? "True" : "False");
  for (int i = 0; i < options.num_vendor; ++i) {
    const VendorOption *v = FindVendorOption(options.vendor[i].name);
    // Unknown names, and below values with no matching choice, are left out and do not fail the
    // job.
    if (!v) continue;
    std::string choice = VendorChoiceFor(*v, options.vendor[i].value);
    if (!choice.empty()) Add(&out.options, v->keyword, choice);
  }
  // The range is IPP's 3 to 6; an unset 0 or "none" (7) adds no option.
  if (options.orientation_requested >= IPP_ORIENT_PORTRAIT &&
      options.orientation_requested <= IPP_ORIENT_REVERSE_PORTRAIT)
    Add(&out.options, "orientation-requested",
        std::to_string(static_cast<int>(options.orientation_requested)));
  return out;
}

}  // namespace kpa
