// SPDX-License-Identifier: Apache-2.0
// The printer's status for PAPPL: supplies and state reasons. A network printer is read over
// SNMP (Printer MIB and Host Resources MIB) by the status reader, in the background and at most
// once per refresh period; a USB printer reports its state through the USB printer class port
// status. What the printer does not say stays unknown: supplies keep level -1, no reason is set.
#ifndef PRINTER_APP_PRINTER_STATUS_H
#define PRINTER_APP_PRINTER_STATUS_H

#include <pappl/pappl.h>

#include <chrono>
#include <string>

#include "resumable_reader.h"
#include "status_cache.h"

namespace kpa {

// How often a network printer is read at most.
inline constexpr std::chrono::milliseconds kStatusRefresh{5000};
// How long a client waits for the first read of a printer.
inline constexpr std::chrono::milliseconds kFirstStatusWait{500};

// The SNMP community: KAVREN_SNMP_COMMUNITY from the environment, else "public".
std::string SnmpCommunity();

// One read of a network printer through its resumable reader (a slow printer's walk goes on
// at the next read); not answered for any other URI or before the first whole walk.
StatusSnapshot ReadNetworkStatus(kavren::mib::ResumableReader &reader,
                                 const std::string &community);

// The four toner cartridges every model has, levels unknown.
const std::vector<pappl_supply_t> &UnknownToners();

// PAPPL (1.3, 1.4) never lists its door-open bit in printer-state-reasons or on the web page:
// the reasons with door-open shown as cover-open, the nearest keyword PAPPL does show.
pappl_preason_t ShownReasons(pappl_preason_t reasons);

// Sets the printer's supplies and the reason bits the status reader manages from a snapshot
// (nothing known: the unknown toners, none of those reasons), with offline while the device
// does not open for a job (unreachable), each only when it changed. Returns the web page's
// warning for them (status_warning.h).
std::string ApplyStatus(pappl_printer_t *printer, const StatusSnapshot &snapshot, bool unreachable);

// PAPPL's status callback: asked when a client wants the printer's state, never while a job
// uses the device. Does not block for long. Returns true. A network printer asked for once is
// read again in the background every refresh period from then on, asked or not, and each
// read is applied at once (also while a job prints).
bool PrinterStatus(pappl_printer_t *printer);

// PAPPL's delete callback: the background refresh leaves the printer alone from now on (it
// waits for a read being applied to it).
void PrinterDeleted(pappl_printer_t *printer, pappl_pr_driver_data_t *data);

}  // namespace kpa

#endif
