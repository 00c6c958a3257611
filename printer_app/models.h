// SPDX-License-Identifier: Apache-2.0
// The Kavren models the printer application drives: one PAPPL driver per model, named after
// the model, with the PPD the filter reads for it and the model name of its IEEE 1284 device ID.
#ifndef PRINTER_APP_MODELS_H
#define PRINTER_APP_MODELS_H

#include <cstddef>
#include <span>
#include <string_view>

namespace kpa {

struct Model {
  const char *driver;       // PAPPL driver name ("kavren_tx460w")
  const char *description;  // driver description and printer-make-and-model ("Kavren TX460W")
  const char *ppd;          // PPD file name in the PPD directory ("kavren-tx460w.ppd")
  const char *deviceModel;  // MDL of the device ID ("TX460W")
  bool wireless;            // a "W" model (network interface)
  const char *deviceId;     // its IEEE 1284 device ID ("MFG:Kavren;MDL:TX460W;CMD:PJL,QXPL;")
};

// Every model of the product table, in the order the driver list shows them.
std::span<const Model> Models();

// The model of a driver name, or nullptr.
const Model *FindModelByDriver(std::string_view driver);

// The model whose printer-make-and-model is description ("Kavren TX460W"), or nullptr.
const Model *FindModelByDescription(std::string_view description);

// The driver for an IEEE 1284 device ID ("MFG:Kavren;MDL:TX460W;..."): the manufacturer must be
// Kavren (MFG or MANUFACTURER, any case) and the model (MDL or MODEL) one of ours, compared
// without regard to case, spaces and a leading "Kavren ". nullptr when the device is not ours.
const char *DriverForDeviceId(std::string_view deviceId);

// The value of one key of a device ID ("MDL"), "" when absent. Keys compare without case.
std::string_view DeviceIdValue(std::string_view deviceId, std::string_view key);

}  // namespace kpa

#endif
