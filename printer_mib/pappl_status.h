// SPDX-License-Identifier: Apache-2.0
// The status reader's result in PAPPL's terms, for a printer application's status callback:
//
//   pappl_supply_t supplies[PAPPL_MAX_SUPPLY];
//   int count = 0;
//   pappl_preason_t reasons = PAPPL_PREASON_NONE;
//   if (kavren::mib::FillPapplStatus(uri, options, supplies, PAPPL_MAX_SUPPLY, &count, &reasons)) {
//     papplPrinterSetSupplies(printer, count, supplies);
//     papplPrinterSetReasons(printer, reasons, kavren::mib::kManagedPreasons & ~reasons);
//   }
//
// PAPPL 1.3 has reason bits for toner-low, toner-empty, media-empty, media-low, media-jam,
// door-open, input-tray-missing and offline. The printer's other keywords (output-area-full,
// output-area-almost-full, output-tray-missing, marker-supply-missing, service-requested)
// have none; they set PAPPL_PREASON_OTHER ("other") and are listed in *unmapped for the log.
#ifndef PRINTER_MIB_PAPPL_STATUS_H
#define PRINTER_MIB_PAPPL_STATUS_H

#include <pappl/pappl.h>

#include <string>
#include <vector>

#include "printer_status.h"
#include "reader.h"

namespace kavren::mib {

// Every reason bit the functions below set or clear; the others belong to the application.
inline constexpr pappl_preason_t kManagedPreasons =
    PAPPL_PREASON_OTHER | PAPPL_PREASON_TONER_LOW | PAPPL_PREASON_TONER_EMPTY |
    PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_LOW | PAPPL_PREASON_MEDIA_JAM |
    PAPPL_PREASON_DOOR_OPEN | PAPPL_PREASON_INPUT_TRAY_MISSING | PAPPL_PREASON_OFFLINE;

// Pure part: fills out[0..*count-1] (at most max entries; out may be null when max is 0) and
// *reasons from a decoded status. A level that is not a percentage becomes -1 ("unknown").
// When unmapped is not null it receives the keywords that only set PAPPL_PREASON_OTHER.
void ToPapplStatus(const PrinterStatus &status, pappl_supply_t *out, int max, int *count,
                   pappl_preason_t *reasons, std::vector<std::string> *unmapped = nullptr);

// PAPPL's value for one supply's type and colour.
pappl_supply_type_t PapplSupplyType(SupplyType type);
pappl_supply_color_t PapplSupplyColor(const std::string &colorant);

// Reads the printer of device_uri (a network URI, see SnmpHostOfDeviceUri) and fills the
// outputs as ToPapplStatus. Returns false, with *count = 0 and *reasons = PAPPL_PREASON_NONE,
// for a URI of no network printer (USB and the like: ask the device instead), bad options or
// a printer that does not answer SNMP; the caller then keeps its printer's reasons as they are.
// Blocks for at most options.budgetMs + options.timeoutMs * (options.retries + 1) (see Options).
bool FillPapplStatus(const char *device_uri, const Options &options, pappl_supply_t *out, int max,
                     int *count, pappl_preason_t *reasons);

}  // namespace kavren::mib

#endif
