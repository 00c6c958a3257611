// SPDX-License-Identifier: Apache-2.0
#include "mib_data.h"

#include <algorithm>

namespace kavren::mib {

std::vector<Oid> WalkedColumns() {
  std::vector<Oid> columns;
  for (std::uint32_t c : {kSupplyColorantIndex, kSupplyClass, kSupplyType, kSupplyDescription,
                          kSupplyUnit, kSupplyMaxCapacity, kSupplyLevel}) {
    Oid column = kSuppliesEntry;
    column.push_back(c);
    columns.push_back(column);
  }
  columns.push_back(kColorantValue);
  columns.push_back(kHrDeviceStatus);
  columns.push_back(kHrPrinterStatus);
  columns.push_back(kHrPrinterErrorState);
  return columns;
}

bool IsUnder(const Oid &oid, const Oid &prefix) {
  return oid.size() > prefix.size() && std::equal(prefix.begin(), prefix.end(), oid.begin());
}

std::string OidText(const Oid &oid) {
  std::string text;
  for (std::uint32_t part : oid) text += "." + std::to_string(part);
  return text;
}

}  // namespace kavren::mib
