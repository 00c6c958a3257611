// SPDX-License-Identifier: Apache-2.0
// Text from the job (title, job ID, options, user) on standard error: CUPS reads every line
// there as a message ("PAGE:", "ATTR:", "PPD:", ...), so such text is kept to one line.
#ifndef RASTERTOQX_LOG_TEXT_H
#define RASTERTOQX_LOG_TEXT_H

#include <string>

// text with every control character (below 0x20, and 0x7F) replaced by a space; null: "".
std::string OneLine(const char *text);

#endif
