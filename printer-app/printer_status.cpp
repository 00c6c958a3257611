#include "printer_status.h"

namespace kpa {
namespace {

// The toner cartridges every model has; their levels are unknown until a status reader
// fills them in.
void SetUnknownSupplies(pappl_printer_t *printer) {
  static const pappl_supply_t kToners[] = {
      {PAPPL_SUPPLY_COLOR_CYAN, "Cyan Toner", true, -1, PAPPL_SUPPLY_TYPE_TONER},
      {PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta Toner", true, -1, PAPPL_SUPPLY_TYPE_TONER},
      {PAPPL_SUPPLY_COLOR_YELLOW, "Yellow Toner", true, -1, PAPPL_SUPPLY_TYPE_TONER},
      {PAPPL_SUPPLY_COLOR_BLACK, "Black Toner", true, -1, PAPPL_SUPPLY_TYPE_TONER},
  };
  papplPrinterSetSupplies(printer, 4, const_cast<pappl_supply_t *>(kToners));
}

}  // namespace

bool PrinterStatus(pappl_printer_t *printer) {
  // Nothing is read from the printer yet: a status reader sets the state reasons here with
  // papplPrinterSetReasons and the supply levels with papplPrinterSetSupplies.
  SetUnknownSupplies(printer);
  return true;
}

}  // namespace kpa
