// SPDX-License-Identifier: Apache-2.0
#include "models.h"

#include <array>
#include <cctype>
#include <string>

#include "product/models.h"

namespace kpa {
namespace {

// The product table's models as the application uses them.
constexpr std::array<Model, product::kModels.size()> kModels = [] {
  // Filled at compile time, one entry for each product row in the same order, so the lookups need
  // no set-up call.
  std::array<Model, product::kModels.size()> out{};
  for (size_t i = 0; i < out.size(); ++i) {
    const product::Model &m = product::kModels[i];
    out[i] = {m.driver, m.description, m.ppdFile, m.name, m.wireless, m.deviceId};
  }
  return out;
}();

// Upper case without spaces, so "tx410w pro" and "TX410W Pro" compare equal.
std::string Folded(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  // Equal lengths are required first, which keeps the index into b within its bounds.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Strips spaces only, and returns a view into the caller's text.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

std::span<const Model> Models() {
  return kModels;
}

const Model *FindModelByDriver(std::string_view driver) {
  for (const Model &m : kModels)
    if (driver == m.driver) return &m;
  return nullptr;
}

const Model *FindModelByDescription(std::string_view description) {
  for (const Model &m : kModels)
    if (description == m.description) return &m;
  return nullptr;
}

std::string_view DeviceIdValue(std::string_view deviceId, std::string_view key) {
  while (!deviceId.empty()) {
    // Without a closing semicolon end is npos: the pair is the whole rest, and the loop stops
    // after it.
    size_t end = deviceId.find(';');
    std::string_view pair = deviceId.substr(0, end);
    // Splits at the first colon, so a value may contain more of them. A pair without a colon is
    // skipped, and the first matching key wins.
    size_t colon = pair.find(':');
    if (colon != std::string_view::npos && EqualNoCase(Trimmed(pair.substr(0, colon)), key))
      return Trimmed(pair.substr(colon + 1));
    if (end == std::string_view::npos) break;
    deviceId.remove_prefix(end + 1);
  }
  return {};
}

const char *DriverForDeviceId(std::string_view deviceId) {
  std::string_view mfg = DeviceIdValue(deviceId, "MFG");
  // An empty MFG value falls back to the long key just as a missing one does.
  if (mfg.empty()) mfg = DeviceIdValue(deviceId, "MANUFACTURER");
  if (!EqualNoCase(mfg, product::kManufacturer)) return nullptr;
  std::string_view mdl = DeviceIdValue(deviceId, "MDL");
  if (mdl.empty()) mdl = DeviceIdValue(deviceId, "MODEL");
  std::string model = Folded(mdl);
  const std::string maker = Folded(product::kManufacturer);
  // "Kavren TX460W" folds to "KAVRENTX460W" and loses the maker here, leaving "TX460W", the same
  // as a device that sends the bare model name.
  if (model.rfind(maker, 0) == 0) model.erase(0, maker.size());
  for (const Model &m : kModels)
    if (model == Folded(m.deviceModel)) return m.driver;
  return nullptr;
}

}  // namespace kpa
