// SPDX-License-Identifier: Apache-2.0
#include "status_warning.h"

#include <map>
#include <mutex>

#include "pappl_status.h"

namespace kpa {
namespace {

using kavren::mib::kTonerEmptyPercent;
using kavren::mib::kTonerLowPercent;

bool IsToner(const pappl_supply_t &s) {
  return s.is_consumed &&
         (s.type == PAPPL_SUPPLY_TYPE_TONER || s.type == PAPPL_SUPPLY_TYPE_TONER_CARTRIDGE);
}

// The toners with a level from low to high percent, as "Black Toner (0 %), Cyan Toner (1 %)".
std::string TonersAt(const std::vector<pappl_supply_t> &supplies, int low, int high) {
  std::string names;
  for (const pappl_supply_t &s : supplies) {
    // Both bounds are included. The callers' low is never negative, so a supply with a negative
    // level is not named.
    if (!IsToner(s) || s.level < low || s.level > high) continue;
    if (!names.empty()) names += ", ";
    names += std::string(s.description) + " (" + std::to_string(s.level) + " %)";
  }
  return names;
}

// Labels of the warning buttons shown, by printer id.
std::mutex g_mutex;
// Guarded by g_mutex. The label is kept because PAPPL removes a link by its label.
std::map<int, std::string> g_shown;

}  // namespace

std::string WarningText(pappl_preason_t reasons, const std::vector<pappl_supply_t> &supplies) {
  std::vector<std::string> parts;
  if (reasons & PAPPL_PREASON_OFFLINE)
    parts.push_back("the printer cannot be reached, check that it is on and connected");
  if (reasons & PAPPL_PREASON_MEDIA_JAM) parts.push_back("paper jam, clear it to print");
  // Either reason, or both together, gives this part once.
  if (reasons & (PAPPL_PREASON_COVER_OPEN | PAPPL_PREASON_DOOR_OPEN))
    parts.push_back("the cover is open, close it to print");
  if (reasons & PAPPL_PREASON_MEDIA_EMPTY) parts.push_back("out of paper, load paper to print");
  if (reasons & PAPPL_PREASON_TONER_EMPTY) {
    // The reason can be set while no supply is in the range; the text then names no toner.
    const std::string which = TonersAt(supplies, 0, kTonerEmptyPercent);
    parts.push_back((which.empty() ? "toner empty" : which + " empty") +
                    std::string(", replace it to print"));
  }
  if (reasons & PAPPL_PREASON_TONER_LOW) {
    // Starts one percent above the empty range, so no toner is named as both empty and low.
    const std::string which = TonersAt(supplies, kTonerEmptyPercent + 1, kTonerLowPercent);
    parts.push_back((which.empty() ? "toner low" : which + " low") +
                    std::string(", have a new cartridge ready"));
  }
  if (parts.empty()) return "";
  std::string text = "\u26A0 Warning: ";
  // Parts "a" and "b" end up as "a; b." after the heading.
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "; " : "") + parts[i];
  return text + ".";
}

void ShowWarning(pappl_printer_t *printer, const std::string &text) {
  const int id = papplPrinterGetID(printer);
  // Held through the removal and the adding, so two threads cannot mix their changes and leave a
  // button that g_shown does not know.
  std::lock_guard<std::mutex> lock(g_mutex);
  // A printer not seen before gets an empty label here, so a first call with "" returns without
  // touching its links.
  std::string &shown = g_shown[id];
  if (shown == text) return;
  // Must use the old label, before shown is overwritten below; the new text would not find the
  // button.
  if (!shown.empty()) papplPrinterRemoveLink(printer, shown.c_str());
  if (!text.empty()) {
    char path[256];
    papplPrinterGetPath(printer, "supplies", path, sizeof path);
    papplPrinterAddLink(printer, text.c_str(), path, PAPPL_LOPTIONS_STATUS);
  }
  shown = text;
}

}  // namespace kpa
