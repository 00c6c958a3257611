// SPDX-License-Identifier: Apache-2.0
// The PAPPL driver of every Kavren model: capabilities, raster callbacks into the filter,
// the driver list and the device-ID auto-add.
#ifndef PRINTER_APP_DRIVER_H
#define PRINTER_APP_DRIVER_H

#include <pappl/pappl.h>

#include <vector>

namespace kpa {

// PAPPL's driver list (one entry per model); the strings live for the whole process.
const std::vector<pappl_pr_driver_t> &DriverList();

bool DriverCallback(pappl_system_t *system, const char *driverName, const char *deviceUri,
                    const char *deviceId, pappl_pr_driver_data_t *data, ipp_t **attrs,
                    void *cbdata);

const char *AutoAddCallback(const char *deviceInfo, const char *deviceUri, const char *deviceId,
                            void *cbdata);

// Sets every vendor default of the printer that its saved state holds but the driver no
// longer offers (a screen that was dropped as the same as another) to the option's default;
// PAPPL loads a saved keyword default without checking it. Returns how many were reset.
int ResetUnofferedVendorDefaults(pappl_printer_t *printer);

// MIME type of a document from its first bytes, for the formats PAPPL does not know itself
// (CUPS raster); nullptr when unknown.
const char *DetectFormat(const unsigned char *header, size_t size, void *cbdata);

}  // namespace kpa

#endif
