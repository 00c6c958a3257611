// SPDX-License-Identifier: Apache-2.0
// Display name of a printer queue: on Linux the CUPS destination's "printer-info" (the
// description set with lpadmin -D), or the queue name when that is empty.
#ifndef INFOCTL_GETNAME_H
#define INFOCTL_GETNAME_H

#include <optional>
#include <string>

#include "utf8_cut.h"  // CutUtf8, for the names this gives

namespace kavren {

// Asks the CUPS server that libcups picks; nothing when it knows no such queue.
std::optional<std::string> GetDisplayName(const std::string &queue);

// The display name from the queue name and its description (empty or absent: the queue name).
std::string DisplayNameFrom(const std::string &queue, const char *info);

}  // namespace kavren

#endif
