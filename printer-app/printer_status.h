// The printer's status (state reasons, supplies) for PAPPL. Reports nothing yet; the place
// where a status reader of the printer plugs in.
#ifndef PRINTER_APP_PRINTER_STATUS_H
#define PRINTER_APP_PRINTER_STATUS_H

#include <pappl/pappl.h>

namespace kpa {

// PAPPL's status callback: asked when a client wants the printer's state. Returns true.
bool PrinterStatus(pappl_printer_t *printer);

}  // namespace kpa

#endif
