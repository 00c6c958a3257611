// SPDX-License-Identifier: Apache-2.0
#include "ppd_source.h"

#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "product/models.h"
#include "product/options.h"
#include "product/papers.h"

namespace ppdsource {
namespace {

using product::Option;

// A ppdc string: the table's texts hold no quotes or backslashes, which would need escapes.
std::string Quoted(std::string_view text) {
  if (text.find_first_of("\"\\") != std::string_view::npos)
    throw std::invalid_argument("text with a quote or backslash: " + std::string(text));
  return "\"" + std::string(text) + "\"";
}

std::string Named(std::string_view name, std::string_view label) {
  return Quoted(std::string(name) + "/" + std::string(label));
}

// A float the way ppdc reads it back to the same value ("23.76").
std::string Number(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
  return text;
}

std::string ChoiceSetup(const product::Choice &c) {
  if (c.setup) return c.setup;
  return "<</cupsMediaType " + std::to_string(c.code) + ">>setpagedevice";
}

std::string OptionText(const Option &o) {
  std::string out = "Option " + Named(o.keyword, o.label) +
                    (o.ui == product::PpdUi::Boolean ? " Boolean" : " PickOne") + " AnySetup " +
                    std::to_string(o.order) + "\n";
  for (size_t i = 0; i < o.choices.size(); ++i) {
    const product::Choice &c = o.choices[i];
    out += std::string("  ") + (i == o.defaultChoice ? "*" : "") + "Choice " +
           Named(c.ppd, c.label) + " " + Quoted(ChoiceSetup(c)) + "\n";
  }
  return out;
}

// The options of one scope, each after a Group line when its group changes from group.
std::string OptionsText(product::PpdScope scope, std::string_view group = {}) {
  std::string out;
  for (const Option &o : product::kOptions) {
    if (o.scope != scope) continue;
    if (group != o.group) {
      group = o.group;
      out += "\nGroup " + Quoted(group) + "\n";
    }
    out += OptionText(o);
  }
  return out;
}

bool SameMargins(const product::Margins &a, const product::Margins &b) {
  return a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top;
}

std::string MarginsText(const product::Margins &m) {
  return "HWMargins " + Number(m.left) + " " + Number(m.bottom) + " " + Number(m.right) + " " +
         Number(m.top) + "\n";
}

// The sizes, each after the HWMargins it needs: ppdc gives a size the margins in force where
// it is listed, and custom sizes the last ones.
std::string SizesText() {
  const product::Margins *margins = nullptr;
  std::string out;
  for (const product::Paper &p : product::kPapers) {
    if (!margins || !SameMargins(p.margins, *margins)) {
      margins = &p.margins;
      out += MarginsText(p.margins);
    }
    out += std::string(&p == &product::kDefaultPaper ? "*" : "") + "MediaSize " + p.ppdName + "\n";
  }
  if (!margins || !SameMargins(*margins, product::kHardwareMargins))
    out += MarginsText(product::kHardwareMargins);
  return out;
}

std::string PresetsText() {
  std::string out;
  for (const product::PresetColor &colour : product::kPresetColors) {
    for (const product::PrintQuality &q : product::kPrintQualities) {
      const std::string name = std::string(q.presetName) + "_" + colour.name;
      std::string settings;
      if (q.presetSetsResolution) {
        for (const product::Choice &c : product::FindOptionByKeyword("Resolution")->choices)
          if (c.code == q.dpi) settings += "*Resolution " + std::string(c.ppd) + " ";
      }
      settings += "*ColorModel " + std::string(colour.colorModel) +
                  " com.apple.print.preset.quality " + q.appleQuality;
      out += "Attribute \"APPrinterPreset\" " +
             Named(name, std::string(q.presetLabel) + colour.label) + " " + Quoted(settings) + "\n";
    }
  }
  return out;
}

// The constraints; written with the models' options, since they name the resolution.
std::string ConstraintsText() {
  std::string out;
  for (const product::Constraint &c : product::kConstraints)
    out += "UIConstraints " +
           Quoted(std::string("*") + c.keyword + " " + c.choice + " *" + c.againstKeyword + " " +
                  c.against) +
           "\n";
  return out;
}

}  // namespace

std::string CommonDefinitions() {
  std::string out =
      "// Written by ppdsource from the product table; edit the table instead.\n"
      "#include <font.defs>\n#include <media.defs>\n\n";
  for (const product::Paper &p : product::kPapers)
    if (!p.inMediaDefs)
      out += "#media " + Named(p.ppdName, p.label) + " " + std::to_string(p.widthPt) + " " +
             std::to_string(p.lengthPt) + "\n";
  out += "\nManufacturer " + Quoted(product::kManufacturer) + "\n";
  out +=
      "Version 1.0\nDriverType custom\nColorDevice Yes\n"
      "// The filter makes collated copies itself and asks the printer for uncollated ones.\n"
      "ManualCopies No\n";
  const product::CustomRange &range = product::kCustomRange;
  out += SizesText() + "VariablePaperSize Yes\nMinSize " + std::to_string(range.minWidthPt) + " " +
         std::to_string(range.minLengthPt) + "\nMaxSize " + std::to_string(range.maxWidthPt) + " " +
         std::to_string(range.maxLengthPt) +
         "\nFilter application/vnd.cups-raster 0 rastertoqx\nFont *\n\n";
  out += OptionsText(product::PpdScope::Common);
  return out;
}

std::string DriverInformation() {
  std::string out =
      "// Written by ppdsource from the product table; edit the table instead.\n"
      "#include \"kavren-common.defs\"\n";
  for (const product::Model &m : product::kModels) {
    out += "\n{\n";
    out += "Group " + Quoted(product::kGeneralGroup) + "\n";
    // Two-sided printing as the standard option, so that IPP "sides" reaches it.
    if (m.duplex) out += "Duplex normal\n";
    out += OptionsText(product::PpdScope::Model, product::kGeneralGroup);
    out += ConstraintsText();
    out += PresetsText();
    out += std::string("ModelName ") + Quoted(m.name) + "\n";
    out += "Attribute \"Product\" \"\" " + Quoted(m.product) + "\n";
    out += "Attribute \"1284DeviceID\" \"\" " + Quoted(m.deviceId) + "\n";
    out += "PCFileName " + Quoted(m.ppdFile) + "\n}\n";
  }
  return out;
}

}  // namespace ppdsource
