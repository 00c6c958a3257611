// SPDX-License-Identifier: Apache-2.0
#include "dnssd_txt.h"

#include <algorithm>
#include <string_view>

#include "models.h"

namespace kpa {
namespace {

// An entry without '=' is all key: find gives npos, and substr then takes the whole string.
std::string_view Key(std::string_view entry) {
  return entry.substr(0, entry.find('='));
}

// The value of key in the entries, "" when absent.
std::string_view Value(const std::vector<std::string> &txt, std::string_view key) {
  // The size test keeps substr in range: a bare "ty" has 2 characters, and substr(3) on it would
  // throw. "ty=" passes and gives an empty value.
  for (const std::string &e : txt)
    if (Key(e) == key && e.size() > key.size()) return std::string_view(e).substr(key.size() + 1);
  return {};
}

}  // namespace

bool IsPrinterIppService(const std::string &type, const std::vector<std::string> &txt) {
  return (type == "_ipp._tcp" || type == "_ipps._tcp") &&
         std::any_of(txt.begin(), txt.end(), [](const std::string &e) { return Key(e) == "rp"; });
}

std::vector<std::string> AdvertisedPrinterTxt(const std::vector<std::string> &papplTxt) {
  std::vector<std::string> txt;
  for (const std::string &e : papplTxt) {
    const std::string_view key = Key(e);
    // Any usb_MFG or usb_MDL already present is dropped too, so the pair added below never appears
    // twice in the record.
    if (key != "mopria-certified" && key != "usb_MFG" && key != "usb_MDL") txt.push_back(e);
  }
  if (const Model *model = FindModelByDescription(Value(papplTxt, "ty"))) {
    const std::string_view deviceId = model->deviceId;
    txt.push_back("usb_MFG=" + std::string(DeviceIdValue(deviceId, "MFG")));
    txt.push_back("usb_MDL=" + std::string(DeviceIdValue(deviceId, "MDL")));
  }
  return txt;
}

}  // namespace kpa
