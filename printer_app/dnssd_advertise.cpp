// SPDX-License-Identifier: Apache-2.0
#include "dnssd_advertise.h"

#include <cstring>

namespace kpa {
namespace {

// The printer of that name (PAPPL's names are unique; its Create-Printer answer gives the new
// printer's id as 0).
pappl_printer_t *FindPrinterByName(pappl_system_t *system, const char *name) {
  struct Search {
    const char *name;
    pappl_printer_t *found = nullptr;
  } search{name};
  papplSystemIteratePrinters(
      system,
      [](pappl_printer_t *p, void *data) {
        auto *s = static_cast<Search *>(data);
        if (std::strcmp(papplPrinterGetName(p), s->name) == 0) s->found = p;
      },
      &search);
  return search.found;
}

}  // namespace

void AdvertiseCreatedPrinter(pappl_client_t *client) {
  if (papplClientGetOperation(client) != IPP_OP_CREATE_PRINTER) return;
  ipp_t *response = papplClientGetResponse(client);
  if (!response || ippGetStatusCode(response) != IPP_STATUS_OK) return;
  const char *name = ippGetString(
      ippFindAttribute(papplClientGetRequest(client), "printer-name", IPP_TAG_NAME), 0, nullptr);
  pappl_printer_t *printer = name ? FindPrinterByName(papplClientGetSystem(client), name) : nullptr;
  char dnssdName[256];
  // Setting the name registers the printer's services.
  if (printer && papplPrinterGetDNSSDName(printer, dnssdName, sizeof dnssdName))
    papplPrinterSetDNSSDName(printer, dnssdName);
}

}  // namespace kpa
