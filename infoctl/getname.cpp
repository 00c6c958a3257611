#include "getname.h"

#include <cups/cups.h>

#include <memory>

namespace kavren {

std::string DisplayNameFrom(const std::string &queue, const char *info) {
  return info && *info ? std::string(info) : queue;
}

std::string CutUtf8(const std::string &text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  std::size_t end = maxBytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the cut sequence.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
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
