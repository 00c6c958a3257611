// SPDX-License-Identifier: Apache-2.0
// The driver's options: one row each, in the order the PPDs list them (by group), with their
// choices, the IPP vendor attribute that reaches them in the printer application, and the
// print-quality presets. Paper sizes and media types have their own tables.
#ifndef PRODUCT_OPTIONS_H
#define PRODUCT_OPTIONS_H

#include <array>
#include <span>
#include <string_view>

#include "product/media_types.h"

namespace product {

// The syntax of an option's IPP vendor attribute; None: the option has no vendor attribute
// (a standard IPP attribute reaches it, or nothing does).
enum class IppSyntax { None, Keyword, Integer, Boolean };
enum class PpdUi { PickOne, Boolean };
// Where the PPD source holds the option: Common with the paper sizes in the part that the
// test fixtures share, Model in the part of the shipped models (the fixtures bring their own).
enum class PpdScope { Common, Model };

struct Choice {
  const char *ppd;    // PPD choice ("Level 1" is "1")
  const char *label;  // PPD text
  const char *ipp;    // IPP keyword, "true"/"false" of a boolean; nullptr: the code is the value
  int code;           // the value the choice stands for (an integer option's IPP value)
  const char *setup = "";  // PostScript code of the choice; nullptr: it sets cupsMediaType
                           // to the code
};

struct Option {
  const char *keyword;  // PPD keyword ("TonerMode")
  const char *label;    // PPD text
  const char *group;    // PPD group, "Name/Text"
  PpdUi ui;
  int order;        // OrderDependency (AnySetup)
  const char *ipp;  // IPP vendor attribute ("toner-saving"), nullptr without one
  IppSyntax syntax;
  std::span<const Choice> choices;
  size_t defaultChoice;  // index into choices
  PpdScope scope = PpdScope::Common;
  // Choices the PPDs no longer offer that the filter still reads (their PPD name and code), so
  // that queues made from older PPDs print as before.
  std::span<const Choice> formerChoices = {};

  constexpr const Choice &Default() const { return choices[defaultChoice]; }
};

inline constexpr const char *kGeneralGroup = "General/General";
inline constexpr const char *kQualityGroup = "Quality/Print Quality";
inline constexpr const char *kBalanceGroup = "ColorBalance/Color Balance";
inline constexpr const char *kAdjustGroup = "ColorAdjust/Color Adjustment";

namespace choices {

inline constexpr Choice kColorModel[] = {
    {"RGB", "Color", nullptr, 0,
     "<</cupsColorSpace 1/cupsBitsPerColor 8/cupsColorOrder 0>>setpagedevice"},
    {"Gray", "Grayscale", nullptr, 0,
     "<</cupsColorSpace 18/cupsBitsPerColor 8/cupsColorOrder 0>>setpagedevice"},
};
inline constexpr Choice kCollate[] = {
    {"True", "On", nullptr, 1, "<</Collate true>>setpagedevice"},
    {"False", "Off", nullptr, 0, "<</Collate false>>setpagedevice"},
};
inline constexpr Choice kOnOff[] = {{"true", "On", "true", 1}, {"false", "Off", "false", 0}};
// The choice names are spelled XxYdpi because cupsd hands "printer-resolution" to the
// filters in that form, and only a choice of that very name gets marked.
inline constexpr Choice kResolution[] = {
    {"600x600dpi", "600 dpi", nullptr, 600, "<</HWResolution[600 600]>>setpagedevice"},
    {"1200x1200dpi", "1200 dpi", nullptr, 1200, "<</HWResolution[1200 1200]>>setpagedevice"},
};
inline constexpr Choice kTonerMode[] = {{"0", "Off", "off", 0},
                                        {"1", "Level 1", "level-1", 1},
                                        {"2", "Level 2", "level-2", 2},
                                        {"3", "Level 3", "level-3", 3}};
inline constexpr Choice kImageType[] = {{"TextPhoto", "Text and Photo", "text-and-photo", 0},
                                        {"Photo", "Photo", "photo", 1},
                                        {"WebPages", "Web Pages", "web-pages", 2},
                                        {"Graphics", "Graphics", "graphics", 3},
                                        {"POP", "Posters (POP)", "posters", 4}};
// Auto is the standard screen. "Standard", the same screen, is no longer offered (the filter
// still reads it for older queues); Fineness gives Gradation's planes at 600 dpi and is
// constrained to 1200 dpi (kConstraints).
inline constexpr Choice kScreen[] = {{"Auto", "Standard", "auto", 0},
                                     {"Gradation", "Smooth Gradation", "gradation", 0x300},
                                     {"Fineness", "Fine Detail", "fineness", 0x200}};
inline constexpr Choice kFormerScreen[] = {{"Standard", "Standard", nullptr, 0}};
inline constexpr Choice kColorMatching[] = {
    {"Off", "Off", "off", 0}, {"Complementary", "Complementary Colors", "complementary", 1}};
inline constexpr Choice kGrayGuarantee[] = {{"OFF", "Off", "false", 0}, {"ON", "On", "true", 1}};
inline constexpr Choice kBrightness[] = {
    {"-100", "-100", nullptr, -100}, {"-90", "-90", nullptr, -90},    {"-80", "-80", nullptr, -80},
    {"-70", "-70", nullptr, -70},    {"-60", "-60", nullptr, -60},    {"-50", "-50", nullptr, -50},
    {"-40", "-40", nullptr, -40},    {"-30", "-30", nullptr, -30},    {"-20", "-20", nullptr, -20},
    {"-10", "-10", nullptr, -10},    {"0", "Normal (0)", nullptr, 0}, {"10", "+10", nullptr, 10},
    {"20", "+20", nullptr, 20},      {"30", "+30", nullptr, 30},      {"40", "+40", nullptr, 40},
    {"50", "+50", nullptr, 50},      {"60", "+60", nullptr, 60},      {"70", "+70", nullptr, 70},
    {"80", "+80", nullptr, 80},      {"90", "+90", nullptr, 90},      {"100", "+100", nullptr, 100},
};
inline constexpr Choice kBalance[] = {
    {"+3", "+3", nullptr, 3},  {"+2", "+2", nullptr, 2},  {"+1", "+1", nullptr, 1},
    {"0", "0", nullptr, 0},    {"-1", "-1", nullptr, -1}, {"-2", "-2", nullptr, -2},
    {"-3", "-3", nullptr, -3},
};
inline constexpr Choice kStrength[] = {
    {"-100", "Weakest (-100)", nullptr, -100}, {"-75", "Weaker (-75)", nullptr, -75},
    {"-50", "Weaker (-50)", nullptr, -50},     {"-25", "Weak (-25)", nullptr, -25},
    {"0", "Normal (0)", nullptr, 0},           {"25", "Strong (+25)", nullptr, 25},
    {"50", "Stronger (+50)", nullptr, 50},     {"75", "Stronger (+75)", nullptr, 75},
    {"100", "Strongest (+100)", nullptr, 100},
};

// The media types as the choices of the PPD's MediaType option.
constexpr std::array<Choice, kMediaTypes.size()> MediaTypeChoices() {
  std::array<Choice, kMediaTypes.size()> out{};
  for (size_t i = 0; i < kMediaTypes.size(); ++i)
    out[i] = {kMediaTypes[i].ppd, kMediaTypes[i].label, kMediaTypes[i].ipp,
              static_cast<int>(kMediaTypes[i].cupsMediaType), nullptr};
  return out;
}
inline constexpr std::array kMediaType = MediaTypeChoices();

}  // namespace choices

// clang-format off
inline constexpr std::array kOptions = {
    Option{"ColorModel", "Color Mode", kGeneralGroup, PpdUi::PickOne, 10, nullptr, IppSyntax::None,
           choices::kColorModel, 0},
    // IPP media-type reaches it (media_types.h).
    Option{"MediaType", "Media Type", kGeneralGroup, PpdUi::PickOne, 10, nullptr, IppSyntax::None,
           choices::kMediaType, 0},
    Option{"Collate", "Collate Copies", kGeneralGroup, PpdUi::Boolean, 30, nullptr,
           IppSyntax::None, choices::kCollate, 1},
    Option{"KRSaveBlankSheet", "Skip Blank Pages", kGeneralGroup, PpdUi::Boolean, 30,
           "skip-blank-pages", IppSyntax::Boolean, choices::kOnOff, 1},
    Option{"ImageRotation", "Rotate Page 180 Degrees", kGeneralGroup, PpdUi::Boolean, 30,
           "rotate-180", IppSyntax::Boolean, choices::kOnOff, 1},
    Option{"Resolution", "Print Resolution", kGeneralGroup, PpdUi::PickOne, 20, nullptr,
           IppSyntax::None, choices::kResolution, 0, PpdScope::Model},
    Option{"TonerMode", "Toner Saving", kQualityGroup, PpdUi::PickOne, 30, "toner-saving",
           IppSyntax::Keyword, choices::kTonerMode, 0},
    Option{"ImageType", "Image Type", kQualityGroup, PpdUi::PickOne, 30, "image-type",
           IppSyntax::Keyword, choices::kImageType, 0},
    Option{"Screen", "Halftone Screen", kQualityGroup, PpdUi::PickOne, 30, "halftone-screen",
           IppSyntax::Keyword, choices::kScreen, 0, PpdScope::Common, choices::kFormerScreen},
    Option{"IAM", "Color Matching", kQualityGroup, PpdUi::PickOne, 30, "color-matching",
           IppSyntax::Keyword, choices::kColorMatching, 0},
    Option{"GrayGuarantee", "Print Gray with Black Toner", kQualityGroup, PpdUi::PickOne, 30,
           "gray-with-black-toner", IppSyntax::Boolean, choices::kGrayGuarantee, 0},
    Option{"StpBrightness", "Brightness", kQualityGroup, PpdUi::PickOne, 30, "brightness",
           IppSyntax::Integer, choices::kBrightness, 10},
    Option{"KRColorDensityBlackLow", "Black Low Density", kBalanceGroup, PpdUi::PickOne, 30,
           "black-low-density", IppSyntax::Integer, choices::kBalance, 3},
    Option{"KRColorDensityBlackMid", "Black Medium Density", kBalanceGroup, PpdUi::PickOne, 30,
           "black-mid-density", IppSyntax::Integer, choices::kBalance, 3},
    Option{"KRColorDensityBlackHigh", "Black High Density", kBalanceGroup, PpdUi::PickOne, 30,
           "black-high-density", IppSyntax::Integer, choices::kBalance, 3},
    Option{"KRColorDensityCyanLow", "Cyan Low Density", kBalanceGroup, PpdUi::PickOne, 30,
           "cyan-low-density", IppSyntax::Integer, choices::kBalance, 3},
    Option{"KRColorDensityCyanMid", "Cyan Medium Density", kBalanceGroup, PpdUi::PickOne, 30,
           "cyan-mid-density", IppSyntax::Integer, choices::kBalance, 3},
    Option{"KRColorDensityCyanHigh", "Cyan High Density", kBalanceGroup, PpdUi::PickOne, 30,
           "cyan-high-density", IppSyntax::Integer, choices::kBalance, 3},
    Option{"KRColorDensityMagentaLow", "Magenta Low Density", kBalanceGroup, PpdUi::PickOne, 30,
           "magenta-low-density", IppSyntax::Integer, choices::kBalance, 3},
    Option{"KRColorDensityMagentaMid", "Magenta Medium Density", kBalanceGroup, PpdUi::PickOne,
           30, "magenta-mid-density", IppSyntax::Integer, choices::kBalance, 3},
    Option{"KRColorDensityMagentaHigh", "Magenta High Density", kBalanceGroup, PpdUi::PickOne,
           30, "magenta-high-density", IppSyntax::Integer, choices::kBalance, 3},
    Option{"KRColorDensityYellowLow", "Yellow Low Density", kBalanceGroup, PpdUi::PickOne, 30,
           "yellow-low-density", IppSyntax::Integer, choices::kBalance, 3},
    Option{"KRColorDensityYellowMid", "Yellow Medium Density", kBalanceGroup, PpdUi::PickOne, 30,
           "yellow-mid-density", IppSyntax::Integer, choices::kBalance, 3},
    Option{"KRColorDensityYellowHigh", "Yellow High Density", kBalanceGroup, PpdUi::PickOne, 30,
           "yellow-high-density", IppSyntax::Integer, choices::kBalance, 3},
    // One contrast and one chroma for the whole page: CUPS raster carries no object types.
    // The keywords and vendor attributes are the former image ones, under which queues and
    // saved printer defaults keep their choice; the background, graphics and text ones
    // never changed a page.
    Option{"Contrastimage", "Contrast", kAdjustGroup, PpdUi::PickOne, 30,
           "contrast-image", IppSyntax::Integer, choices::kStrength, 4},
    Option{"Chromaimage", "Chroma", kAdjustGroup, PpdUi::PickOne, 30,
           "chroma-image", IppSyntax::Integer, choices::kStrength, 4},
};
// clang-format on

// A choice the PPDs offer only where another option has a different choice, because there it
// prints the planes of another choice (a UIConstraints line). The filter still prints a job
// that has both, as it always did.
struct Constraint {
  const char *keyword, *choice;          // the choice not offered ...
  const char *againstKeyword, *against;  // ... together with this one,
  const char *printsAs;                  // where it prints this choice of its own option
};
inline constexpr Constraint kConstraints[] = {
    // At 600 dpi the Fineness screen is the Gradation one.
    {"Screen", "Fineness", "Resolution", "600x600dpi", "Gradation"},
};

constexpr const Option *FindOptionByKeyword(std::string_view keyword) {
  for (const Option &o : kOptions)
    if (keyword == o.keyword) return &o;
  return nullptr;
}

// The option of a keyword the code names, checked when it is compiled: a keyword that is not
// in the table does not compile.
// (It looks the row up by index: GCC 12 does not fold a row's address compared with null
// in a constant expression when UBSan's null checks are on.)
consteval const Option &OptionNamed(std::string_view keyword) {
  for (const Option &o : kOptions)
    if (keyword == o.keyword) return o;
  throw "not an option of the product table";
}

constexpr const Option *FindOptionByIpp(std::string_view ipp) {
  for (const Option &o : kOptions)
    if (o.ipp && ipp == o.ipp) return &o;
  return nullptr;
}

// IPP print-quality and the PPD's presets for it: one preset per quality and colour mode
// ("Draft_Color/Draft Color: *Resolution 600x600dpi *ColorModel RGB ..."). cupsd adds the
// options of the matching preset to a job that does not set them itself.
struct PrintQuality {
  int ipp;                   // print-quality enum value (3 draft, 4 normal, 5 high)
  const char *presetName;    // preset name prefix ("Draft"; empty for normal)
  const char *presetLabel;   // preset text prefix ("Draft ")
  const char *appleQuality;  // com.apple.print.preset.quality
  int dpi;                   // the resolution it prints at
  // The preset sets the resolution; normal, which cupsd picks for every job that names a
  // colour mode, leaves it to "printer-resolution" or the queue's default.
  bool presetSetsResolution;
};
inline constexpr std::array kPrintQualities = {
    PrintQuality{3, "Draft", "Draft ", "low", 600, true},
    PrintQuality{4, "Normal", "", "mid", 600, false},
    PrintQuality{5, "High", "High Quality ", "high", 1200, true},
};

// The colour modes of the presets: the ColorModel choice and the preset name and text.
struct PresetColor {
  const char *colorModel;  // ColorModel choice
  const char *name;        // preset name suffix ("Color")
  const char *label;       // preset text suffix ("Color")
};
inline constexpr std::array kPresetColors = {
    PresetColor{"RGB", "Color", "Color"},
    PresetColor{"Gray", "Gray", "Grayscale"},
};

}  // namespace product

#endif
