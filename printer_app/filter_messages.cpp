// SPDX-License-Identifier: Apache-2.0
#include "filter_messages.h"

#include <cstdio>

namespace kpa {

// Strips the line end, then compares the line with a table of prefixes that must stand at its very
// start; the first match sets the kind and is cut off with the spaces after it. A line without a
// known prefix stays Other and keeps its whole text.
FilterMessage ParseFilterMessage(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  struct Prefix {
    std::string_view text;
    MessageKind kind;
  };
  static constexpr Prefix kPrefixes[] = {{"PAGE:", MessageKind::Page},
                                         {"ERROR:", MessageKind::Error},
                                         {"WARNING:", MessageKind::Warning},
                                         {"INFO:", MessageKind::Info},
                                         {"DEBUG:", MessageKind::Debug}};
  FilterMessage m;
  m.text = std::string(line);
  for (const Prefix &p : kPrefixes) {
    if (line.substr(0, p.text.size()) != p.text) continue;
    std::string_view rest = line.substr(p.text.size());
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    m.text = std::string(rest);
    m.kind = p.kind;
    if (p.kind == MessageKind::Page) {
      int page = 0, copies = 0;
      char extra = 0;
      // The %c catches trailing text: "2 1" gives two conversions and is accepted, "2" gives one
      // and "2 1 x" three.
      if (std::sscanf(m.text.c_str(), "%d %d %c", &page, &copies, &extra) != 2 || page < 0 ||
          copies < 0) {
        m.kind = MessageKind::Other;
      } else {
        m.page = page;
        m.copies = copies;
      }
    }
    break;
  }
  return m;
}

}  // namespace kpa
