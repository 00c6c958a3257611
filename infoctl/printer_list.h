// SPDX-License-Identifier: Apache-2.0
// findSupported for infoctl: the supported queues into the private copy of the printer table.
#ifndef INFOCTL_PRINTER_LIST_H
#define INFOCTL_PRINTER_LIST_H

#include <vector>

#include "queues.h"
#include "store_layout.h"

namespace kavren {

struct PrinterListResult {
  int count;        // records filled
  int leftOut;      // supported queues beyond the 255 records
  int skippedLong;  // queues whose name is longer than 1023 characters
};

// Sets count and defaultidx of copy[0] and the name and prodID of records 0 .. count - 1 from
// the supported queues in their list order; other fields are not touched. Record 0's name and
// prodID are cleared first, so an empty list leaves no stale printer in record 0. Queues with a
// name that does not fit its field are skipped (a cut name would address another queue);
// queues beyond the 255th are left out. defaultidx is the default queue's index, else 0.
PrinterListResult FillPrinterList(const std::vector<QueueProduct> &queues, PrinterRecord *copy);

}  // namespace kavren

#endif
