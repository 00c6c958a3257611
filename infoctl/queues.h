// SPDX-License-Identifier: Apache-2.0
// The CUPS queues of supported printers, as infoctl and jobwatch list them.
#ifndef INFOCTL_QUEUES_H
#define INFOCTL_QUEUES_H

#include <string>
#include <string_view>
#include <vector>

namespace kavren {

// A CUPS destination without instance name whose PPD has a "Product" attribute.
struct QueueProduct {
  std::string name;     // queue name
  std::string product;  // "Product" value, with its parentheses
  bool isDefault;       // the CUPS default destination
};

// True for the "Product" values of the models with status tools in the product table (exact,
// case-sensitive).
bool IsSupportedProduct(std::string_view product);

// Those models' names, as the help lists them ("TX460W, TX460, ...").
std::string SupportedModelNames();

// Lists the destinations of the CUPS server that libcups picks (CUPS_SERVER, client.conf), in
// the order of the destination list, with their PPD's "Product" value. Destinations with an
// instance name, and PPDs that cannot be fetched, opened or lack the attribute, are skipped.
// Temporary PPD copies are removed.
std::vector<QueueProduct> ScanQueueProducts();

// ScanQueueProducts restricted to supported products.
std::vector<QueueProduct> ScanSupportedQueues();

}  // namespace kavren

#endif
