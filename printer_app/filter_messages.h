// SPDX-License-Identifier: Apache-2.0
// The filter's status lines on standard error, as CUPS reads them.
#ifndef PRINTER_APP_FILTER_MESSAGES_H
#define PRINTER_APP_FILTER_MESSAGES_H

#include <string>
#include <string_view>

namespace kpa {

enum class MessageKind { Page, Error, Warning, Info, Debug, Other };

struct FilterMessage {
  MessageKind kind = MessageKind::Other;
  std::string text;  // the line after its prefix, without the line end
  int page = 0;      // PAGE: the page number
  int copies = 0;    // PAGE: the copies of that page
};

// Parses one line ("PAGE: 2 1", "ERROR: Unable to load PPD", ...), with or without its
// line end. A PAGE line that does not hold two numbers is Other.
FilterMessage ParseFilterMessage(std::string_view line);

}  // namespace kpa

#endif
