// SPDX-License-Identifier: Apache-2.0
#include "pappl_status.h"

#include <array>
#include <cstring>
#include <string_view>

namespace kavren::mib {
namespace {

struct ReasonBit {
  std::string_view keyword;
  pappl_preason_t bit;
};

constexpr std::array<ReasonBit, 8> kReasonBits{{
    {"toner-low", PAPPL_PREASON_TONER_LOW},
    {"toner-empty", PAPPL_PREASON_TONER_EMPTY},
    {"media-empty", PAPPL_PREASON_MEDIA_EMPTY},
    {"media-low", PAPPL_PREASON_MEDIA_LOW},
    {"media-jam", PAPPL_PREASON_MEDIA_JAM},
    {"door-open", PAPPL_PREASON_DOOR_OPEN},
    {"input-tray-missing", PAPPL_PREASON_INPUT_TRAY_MISSING},
    {"offline", PAPPL_PREASON_OFFLINE},
}};

struct TypeMap {
  SupplyType type;
  pappl_supply_type_t pappl;
};

constexpr std::array<TypeMap, 34> kTypes{{
    {SupplyType::kOther, PAPPL_SUPPLY_TYPE_OTHER},
    {SupplyType::kUnknown, PAPPL_SUPPLY_TYPE_UNKNOWN},
    {SupplyType::kToner, PAPPL_SUPPLY_TYPE_TONER},
    {SupplyType::kWasteToner, PAPPL_SUPPLY_TYPE_WASTE_TONER},
    {SupplyType::kInk, PAPPL_SUPPLY_TYPE_INK},
    {SupplyType::kInkCartridge, PAPPL_SUPPLY_TYPE_INK_CARTRIDGE},
    {SupplyType::kInkRibbon, PAPPL_SUPPLY_TYPE_INK_RIBBON},
    {SupplyType::kWasteInk, PAPPL_SUPPLY_TYPE_WASTE_INK},
    {SupplyType::kOpc, PAPPL_SUPPLY_TYPE_OPC},
    {SupplyType::kDeveloper, PAPPL_SUPPLY_TYPE_DEVELOPER},
    {SupplyType::kFuserOil, PAPPL_SUPPLY_TYPE_FUSER_OIL},
    {SupplyType::kSolidWax, PAPPL_SUPPLY_TYPE_SOLID_WAX},
    {SupplyType::kRibbonWax, PAPPL_SUPPLY_TYPE_RIBBON_WAX},
    {SupplyType::kWasteWax, PAPPL_SUPPLY_TYPE_WASTE_WAX},
    {SupplyType::kFuser, PAPPL_SUPPLY_TYPE_FUSER},
    {SupplyType::kCoronaWire, PAPPL_SUPPLY_TYPE_CORONA_WIRE},
    {SupplyType::kFuserOilWick, PAPPL_SUPPLY_TYPE_FUSER_OIL_WICK},
    {SupplyType::kCleanerUnit, PAPPL_SUPPLY_TYPE_CLEANER_UNIT},
    {SupplyType::kFuserCleaningPad, PAPPL_SUPPLY_TYPE_FUSER_CLEANING_PAD},
    {SupplyType::kTransferUnit, PAPPL_SUPPLY_TYPE_TRANSFER_UNIT},
    {SupplyType::kTonerCartridge, PAPPL_SUPPLY_TYPE_TONER_CARTRIDGE},
    {SupplyType::kFuserOiler, PAPPL_SUPPLY_TYPE_FUSER_OILER},
    {SupplyType::kWater, PAPPL_SUPPLY_TYPE_WATER},
    {SupplyType::kWasteWater, PAPPL_SUPPLY_TYPE_WASTE_WATER},
    {SupplyType::kGlueWaterAdditive, PAPPL_SUPPLY_TYPE_GLUE_WATER_ADDITIVE},
    {SupplyType::kWastePaper, PAPPL_SUPPLY_TYPE_WASTE_PAPER},
    {SupplyType::kBindingSupply, PAPPL_SUPPLY_TYPE_BINDING_SUPPLY},
    {SupplyType::kBandingSupply, PAPPL_SUPPLY_TYPE_BANDING_SUPPLY},
    {SupplyType::kStitchingWire, PAPPL_SUPPLY_TYPE_STITCHING_WIRE},
    {SupplyType::kShrinkWrap, PAPPL_SUPPLY_TYPE_SHRINK_WRAP},
    {SupplyType::kPaperWrap, PAPPL_SUPPLY_TYPE_PAPER_WRAP},
    {SupplyType::kStaples, PAPPL_SUPPLY_TYPE_STAPLES},
    {SupplyType::kInserts, PAPPL_SUPPLY_TYPE_INSERTS},
    {SupplyType::kCovers, PAPPL_SUPPLY_TYPE_COVERS},
}};

struct ColourMap {
  std::string_view colorant;
  pappl_supply_color_t pappl;
};

constexpr std::array<ColourMap, 15> kColours{{
    {"black", PAPPL_SUPPLY_COLOR_BLACK},
    {"photo-black", PAPPL_SUPPLY_COLOR_BLACK},
    {"matte-black", PAPPL_SUPPLY_COLOR_BLACK},
    {"cyan", PAPPL_SUPPLY_COLOR_CYAN},
    {"magenta", PAPPL_SUPPLY_COLOR_MAGENTA},
    {"yellow", PAPPL_SUPPLY_COLOR_YELLOW},
    {"gray", PAPPL_SUPPLY_COLOR_GRAY},
    {"grey", PAPPL_SUPPLY_COLOR_GRAY},
    {"green", PAPPL_SUPPLY_COLOR_GREEN},
    {"light-cyan", PAPPL_SUPPLY_COLOR_LIGHT_CYAN},
    {"light-gray", PAPPL_SUPPLY_COLOR_LIGHT_GRAY},
    {"light-grey", PAPPL_SUPPLY_COLOR_LIGHT_GRAY},
    {"light-magenta", PAPPL_SUPPLY_COLOR_LIGHT_MAGENTA},
    {"orange", PAPPL_SUPPLY_COLOR_ORANGE},
    {"violet", PAPPL_SUPPLY_COLOR_VIOLET},
}};

// Colorant names compared without case and separators, as ColourOfColorant does.
std::string Normalised(std::string_view name) {
  std::string key;
  for (char c : name)
    if (c != ' ' && c != '-' && c != '_')
      key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return key;
}

bool IsConsumed(const Supply &s) {
  if (s.supplyClass == SupplyClass::kConsumed) return true;
  if (s.supplyClass == SupplyClass::kReceptacle) return false;
  switch (s.type) {
    case SupplyType::kWasteToner:
    case SupplyType::kWasteInk:
    case SupplyType::kWasteWax:
    case SupplyType::kWasteWater:
    case SupplyType::kWastePaper:
      return false;
    default:
      return true;
  }
}

}  // namespace

pappl_supply_type_t PapplSupplyType(SupplyType type) {
  for (const TypeMap &t : kTypes)
    if (t.type == type) return t.pappl;
  return PAPPL_SUPPLY_TYPE_UNKNOWN;
}

pappl_supply_color_t PapplSupplyColor(const std::string &colorant) {
  const std::string key = Normalised(colorant);
  for (const ColourMap &c : kColours)
    if (Normalised(c.colorant) == key) return c.pappl;
  return PAPPL_SUPPLY_COLOR_NO_COLOR;
}

void ToPapplStatus(const PrinterStatus &status, pappl_supply_t *out, int max, int *count,
                   pappl_preason_t *reasons, std::vector<std::string> *unmapped) {
  int n = 0;
  for (const Supply &s : status.supplies) {
    if (!out || n >= max) break;
    pappl_supply_t &p = out[n++];
    std::memset(&p, 0, sizeof p);
    p.color = PapplSupplyColor(s.colorant);
    const std::size_t len = std::min(s.name.size(), sizeof p.description - 1);
    std::memcpy(p.description, s.name.data(), len);
    p.is_consumed = IsConsumed(s);
    p.level = s.levelKind == LevelKind::kPercent ? s.percent : -1;
    p.type = PapplSupplyType(s.type);
  }
  *count = n;

  pappl_preason_t bits = PAPPL_PREASON_NONE;
  if (unmapped) unmapped->clear();
  for (const std::string &keyword : status.reasons) {
    pappl_preason_t bit = PAPPL_PREASON_OTHER;
    for (const ReasonBit &r : kReasonBits)
      if (r.keyword == keyword) bit = r.bit;
    if (bit == PAPPL_PREASON_OTHER && unmapped) unmapped->push_back(keyword);
    bits |= bit;
  }
  *reasons = bits;
}

bool FillPapplStatus(const char *device_uri, const Options &options, pappl_supply_t *out, int max,
                     int *count, pappl_preason_t *reasons) {
  *count = 0;
  *reasons = PAPPL_PREASON_NONE;
  if (!device_uri) return false;
  PrinterStatus status;
  std::string error;
  if (!ReadPrinterStatus(device_uri, options, &status, &error)) return false;
  ToPapplStatus(status, out, max, count, reasons);
  return true;
}

}  // namespace kavren::mib
