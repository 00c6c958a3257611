// SPDX-License-Identifier: Apache-2.0
// The command vocabulary of infoctl: one command per invocation, one value on standard output
// without a line end.
#ifndef INFOCTL_COMMANDS_H
#define INFOCTL_COMMANDS_H

#include <cstdint>

#include "store_layout.h"

namespace kavren {

// infoctl's private copy of the printer table, all zero at start.
extern PrinterRecord g_Printers[kStoreRecords];

// Decimal integer as atoi reads it (leading white space, sign, digits up to the first other
// character, none: 0), saturated to the int32 range instead of overflowing.
std::int32_t ReadDecimal(const char *text);

// Runs the command of argv and returns the exit status: 0, 1 for a usage error, 255 for a
// failed "unlock".
int InfoctlMain(int argc, char **argv);

}  // namespace kavren

#endif
