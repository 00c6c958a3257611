// SPDX-License-Identifier: Apache-2.0
#include <cstring>
#include <list>
#include <set>
#include <sstream>

#include "job_options.h"
#include "option_strings.h"

namespace kpa {
namespace {

constexpr const char *kWebLanguages[] = {"de", "en", "es", "fr", "it", "ja", "nb-NO", "pl", "tr"};

// A strings-file string: quotes and backslashes escaped, line breaks as spaces.
std::string Quoted(const char *text) {
  std::string out = "\"";
  for (const char *p = text; *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += (*p == '\n' || *p == '\r') ? ' ' : *p;
  }
  return out + "\"";
}

void AddLine(std::string *out, const std::string &key, const char *text) {
  if (text && *text) *out += Quoted(key.c_str()) + " = " + Quoted(text) + ";\n";
}

// The PPD's text of a choice; the option's choices or "true"/"false" text otherwise.
const char *ChoiceText(ppd_option_t *option, const char *choice) {
  for (int i = 0; i < option->num_choices; ++i)
    if (std::strcmp(option->choices[i].choice, choice) == 0) return option->choices[i].text;
  return nullptr;
}

}  // namespace

std::span<const char *const> WebLanguages() {
  return kWebLanguages;
}

std::string VendorOptionStrings(ppd_file_t *ppd) {
  std::string out;
  for (const VendorOption &o : VendorOptions()) {
    ppd_option_t *option = ppdFindOption(ppd, o.keyword);
    if (!option) continue;
    AddLine(&out, o.name, option->text);
    if (o.kind != VendorKind::Keyword) continue;
    for (const VendorChoice &c : o.choices)
      AddLine(&out, std::string(o.name) + "." + c.ipp, ChoiceText(option, c.ppd));
  }
  return out;
}

bool AddVendorOptionStrings(pappl_system_t *system, std::span<const std::string> ppdPaths) {
  // Every model's options: the grey models lack the colour ones.
  std::set<std::string> lines;
  for (const std::string &path : ppdPaths) {
    ppd_file_t *ppd = ppdOpenFile(path.c_str());
    if (!ppd) continue;
    std::istringstream in(VendorOptionStrings(ppd));
    for (std::string line; std::getline(in, line);) lines.insert(line + "\n");
    ppdClose(ppd);
  }
  if (lines.empty()) return false;
  // PAPPL keeps the pointer to the data: the texts live as long as the process.
  static std::list<std::string> kept;
  std::string &data = kept.emplace_back();
  for (const std::string &line : lines) data += line;
  // The strings stay in the localization after their resource is removed: PAPPL 1.3.1 adds
  // printer-strings-languages-supported to the printer's attributes again on every
  // Get-Printer-Attributes while any strings resource exists, and IPP clients then see the
  // attribute twice.
  for (const char *language : kWebLanguages) {
    const std::string path = std::string("/kavren-") + language + ".strings";
    papplSystemAddStringsData(system, path.c_str(), language, data.c_str());
    papplSystemRemoveResource(system, path.c_str());
  }
  return true;
}

}  // namespace kpa
