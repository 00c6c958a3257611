// SPDX-License-Identifier: Apache-2.0
// The printer models: one row each, in the order the PPD compiler, the driver list and the
// printer application show them.
#ifndef PRODUCT_MODELS_H
#define PRODUCT_MODELS_H

#include <array>
#include <string_view>

namespace product {

inline constexpr const char *kManufacturer = "Kavren";

struct Model {
  const char *name;          // ModelName of the PPD and MDL of the device ID ("TX460W")
  const char *product;       // PPD "Product" ("(Kavren TX460W)")
  const char *description;   // printer-make-and-model ("Kavren TX460W")
  const char *colorLibrary;  // colour library file in the library directory ("KRTBL5Zcl.so")
  bool duplex;               // two-sided printing
  const char *deviceId;      // IEEE 1284 device ID
  const char *driver;        // PAPPL driver name ("kavren_tx460w")
  const char *ppdFile;       // PPD file name ("kavren-tx460w.ppd")
  bool wireless;             // a "W" model (network interface)
  bool statusTools;          // infoctl and jobwatch list its queues (toner levels over SNMP)
};

// clang-format off
inline constexpr std::array kModels = {
    Model{"TX410W", "(Kavren TX410W)", "Kavren TX410W", "KRTBL1Zcl.so", true,
          "MFG:Kavren;MDL:TX410W;CMD:PJL,QXPL;", "kavren_tx410w", "kavren-tx410w.ppd", true, false},
    Model{"TX410", "(Kavren TX410)", "Kavren TX410", "KRTBL1Zcl.so", true,
          "MFG:Kavren;MDL:TX410;CMD:PJL,QXPL;", "kavren_tx410", "kavren-tx410.ppd", false, false},
    Model{"TX420W", "(Kavren TX420W)", "Kavren TX420W", "KRTBL1Zcl.so", true,
          "MFG:Kavren;MDL:TX420W;CMD:PJL,QXPL;", "kavren_tx420w", "kavren-tx420w.ppd", true, false},
    Model{"TX420", "(Kavren TX420)", "Kavren TX420", "KRTBL1Zcl.so", true,
          "MFG:Kavren;MDL:TX420;CMD:PJL,QXPL;", "kavren_tx420", "kavren-tx420.ppd", false, false},
    Model{"PB210W", "(Kavren PB210W)", "Kavren PB210W", "KRTBL2Zcl.so", true,
          "MFG:Kavren;MDL:PB210W;CMD:PJL,QXPL;", "kavren_pb210w", "kavren-pb210w.ppd", true, false},
    Model{"PB210", "(Kavren PB210)", "Kavren PB210", "KRTBL2Zcl.so", true,
          "MFG:Kavren;MDL:PB210;CMD:PJL,QXPL;", "kavren_pb210", "kavren-pb210.ppd", false, false},
    Model{"PB220W", "(Kavren PB220W)", "Kavren PB220W", "KRTBL2Zcl.so", true,
          "MFG:Kavren;MDL:PB220W;CMD:PJL,QXPL;", "kavren_pb220w", "kavren-pb220w.ppd", true, false},
    Model{"PB220", "(Kavren PB220)", "Kavren PB220", "KRTBL2Zcl.so", true,
          "MFG:Kavren;MDL:PB220;CMD:PJL,QXPL;", "kavren_pb220", "kavren-pb220.ppd", false, false},
    Model{"TX460W", "(Kavren TX460W)", "Kavren TX460W", "KRTBL5Zcl.so", true,
          "MFG:Kavren;MDL:TX460W;CMD:PJL,QXPL;", "kavren_tx460w", "kavren-tx460w.ppd", true, true},
    Model{"TX460", "(Kavren TX460)", "Kavren TX460", "KRTBL5Zcl.so", true,
          "MFG:Kavren;MDL:TX460;CMD:PJL,QXPL;", "kavren_tx460", "kavren-tx460.ppd", false, true},
    Model{"PB260W", "(Kavren PB260W)", "Kavren PB260W", "KRTBL6Zcl.so", true,
          "MFG:Kavren;MDL:PB260W;CMD:PJL,QXPL;", "kavren_pb260w", "kavren-pb260w.ppd", true, true},
    Model{"PB260", "(Kavren PB260)", "Kavren PB260", "KRTBL6Zcl.so", true,
          "MFG:Kavren;MDL:PB260;CMD:PJL,QXPL;", "kavren_pb260", "kavren-pb260.ppd", false, true},
    Model{"TX410W Pro", "(Kavren TX410W Pro)", "Kavren TX410W Pro", "KRTBL7Zcl.so", true,
          "MFG:Kavren;MDL:TX410W Pro;CMD:PJL,QXPL;", "kavren_tx410w_pro", "kavren-tx410w-pro.ppd",
          true, false},
};
// clang-format on

// The model whose PPD "Product" is product (exact, case-sensitive), or nullptr.
constexpr const Model *FindModelByProduct(std::string_view product) {
  for (const Model &m : kModels)
    if (product == m.product) return &m;
  return nullptr;
}

// The model of a PAPPL driver name, or nullptr.
constexpr const Model *FindModelByDriver(std::string_view driver) {
  for (const Model &m : kModels)
    if (driver == m.driver) return &m;
  return nullptr;
}

}  // namespace product

#endif
