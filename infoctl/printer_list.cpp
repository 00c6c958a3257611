// SPDX-License-Identifier: Apache-2.0
#include "printer_list.h"

#include <cstring>

namespace kavren {
namespace {

// Clears the whole field first so that no tail of a longer earlier text remains; text beyond
// kTextMax bytes is cut.
void SetText(char (&field)[kTextField], const std::string &text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), text.size() < kTextMax ? text.size() : kTextMax);
}

}  // namespace

PrinterListResult FillPrinterList(const std::vector<QueueProduct> &queues, PrinterRecord *copy) {
  PrinterListResult result{0, 0, 0};
  int defaultidx = 0;
  std::memset(copy[0].name, 0, sizeof copy[0].name);
  std::memset(copy[0].prodID, 0, sizeof copy[0].prodID);
  for (const QueueProduct &q : queues) {
    if (!IsSupportedProduct(q.product)) continue;
    // Tested before the full-table check, so an overlong name counts as skippedLong even when no
    // record is free.
    if (q.name.size() > kTextMax) {
      ++result.skippedLong;
      continue;
    }
    if (result.count == kStoreRecords) {
      ++result.leftOut;
      continue;
    }
    // Must precede the increment, while count is still this queue's index. A default queue that
    // was skipped leaves 0.
    if (q.isDefault) defaultidx = result.count;
    SetText(copy[result.count].name, q.name);
    SetText(copy[result.count].prodID, q.product);
    ++result.count;
  }
  copy[0].count.set(result.count);
  copy[0].defaultidx.set(defaultidx);
  return result;
}

}  // namespace kavren
