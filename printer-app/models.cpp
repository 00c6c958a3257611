// SPDX-License-Identifier: Apache-2.0
#include "models.h"

#include <cctype>
#include <string>

namespace kpa {
namespace {

constexpr Model kModels[] = {
    {"kavren_tx410w", "Kavren TX410W", "kavren-tx410w.ppd", "TX410W", true},
    {"kavren_tx410", "Kavren TX410", "kavren-tx410.ppd", "TX410", false},
    {"kavren_tx420w", "Kavren TX420W", "kavren-tx420w.ppd", "TX420W", true},
    {"kavren_tx420", "Kavren TX420", "kavren-tx420.ppd", "TX420", false},
    {"kavren_pb210w", "Kavren PB210W", "kavren-pb210w.ppd", "PB210W", true},
    {"kavren_pb210", "Kavren PB210", "kavren-pb210.ppd", "PB210", false},
    {"kavren_pb220w", "Kavren PB220W", "kavren-pb220w.ppd", "PB220W", true},
    {"kavren_pb220", "Kavren PB220", "kavren-pb220.ppd", "PB220", false},
    {"kavren_tx460w", "Kavren TX460W", "kavren-tx460w.ppd", "TX460W", true},
    {"kavren_tx460", "Kavren TX460", "kavren-tx460.ppd", "TX460", false},
    {"kavren_pb260w", "Kavren PB260W", "kavren-pb260w.ppd", "PB260W", true},
    {"kavren_pb260", "Kavren PB260", "kavren-pb260.ppd", "PB260", false},
    {"kavren_tx410w_pro", "Kavren TX410W Pro", "kavren-tx410w-pro.ppd", "TX410W Pro", true},
};

// Upper case without spaces, so "tx410w pro" and "TX410W Pro" compare equal.
std::string Folded(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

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

std::string_view DeviceIdValue(std::string_view deviceId, std::string_view key) {
  while (!deviceId.empty()) {
    size_t end = deviceId.find(';');
    std::string_view pair = deviceId.substr(0, end);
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
  if (mfg.empty()) mfg = DeviceIdValue(deviceId, "MANUFACTURER");
  if (!EqualNoCase(mfg, "Kavren")) return nullptr;
  std::string_view mdl = DeviceIdValue(deviceId, "MDL");
  if (mdl.empty()) mdl = DeviceIdValue(deviceId, "MODEL");
  std::string model = Folded(mdl);
  if (model.rfind("KAVREN", 0) == 0) model.erase(0, 6);
  for (const Model &m : kModels)
    if (model == Folded(m.deviceModel)) return m.driver;
  return nullptr;
}

}  // namespace kpa
