// SPDX-License-Identifier: Apache-2.0
#include "getname.h"

#include <cups/cups.h>

#include <memory>

namespace kavren {

std::string DisplayNameFrom(const std::string &queue, const char *info) {
  return info && *info ? std::string(info) : queue;
}

std::optional<std::string> GetDisplayName(const std::string &queue) {
  // An empty name would ask libcups for the default destination.
  if (queue.empty()) return std::nullopt;
  struct DestFree {
    void operator()(cups_dest_t *d) const { cupsFreeDests(1, d); }
  };
  std::unique_ptr<cups_dest_t, DestFree> dest(
      cupsGetNamedDest(CUPS_HTTP_DEFAULT, queue.c_str(), nullptr));
  if (!dest) return std::nullopt;
  return DisplayNameFrom(queue, cupsGetOption("printer-info", dest->num_options, dest->options));
}

}  // namespace kavren
