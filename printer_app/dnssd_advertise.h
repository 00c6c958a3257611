// SPDX-License-Identifier: Apache-2.0
// A printer made by Create-Printer (the add subcommand, IPP clients) is advertised over
// DNS-SD at once. PAPPL 1.3.1 registers the services of the printers it loads when it starts
// and of those made in its web interface, not of those Create-Printer makes: until the
// server started again, no client found them.
#ifndef PRINTER_APP_DNSSD_ADVERTISE_H
#define PRINTER_APP_DNSSD_ADVERTISE_H

#include <pappl/pappl.h>

namespace kpa {

// After PAPPL answered the request: when it was a Create-Printer that made a printer, that
// printer's services are registered (under its DNS-SD name, through PAPPL's own setter).
void AdvertiseCreatedPrinter(pappl_client_t *client);

}  // namespace kpa

#endif
