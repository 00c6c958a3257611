// SPDX-License-Identifier: Apache-2.0
// Cleaning of agent text and the colour names of colorants.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string_view>

#include "printer_status.h"

namespace kavren::mib {
namespace {

// Length of the valid UTF-8 sequence at s[i] and its code point; 0 when invalid.
std::size_t Utf8Sequence(const std::string &s, std::size_t i, std::uint32_t *cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = 0;
  std::uint32_t min = 0;
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  } else if ((b0 & 0xE0) == 0xC0) {
    len = 2, min = 0x80, *cp = b0 & 0x1F;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, min = 0x800, *cp = b0 & 0x0F;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, *cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    *cp = *cp << 6 | (b & 0x3F);
  }
  if (*cp < min || *cp > 0x10FFFF || (*cp >= 0xD800 && *cp <= 0xDFFF)) return 0;
  return len;
}

struct NamedColour {
  std::string_view name;  // normalised: lower case, no separators
  std::string_view hex;
};

constexpr std::array<NamedColour, 20> kColours{{
    {"black", "#000000"},      {"photoblack", "#000000"},   {"mattblack", "#000000"},
    {"matteblack", "#000000"}, {"cyan", "#00FFFF"},         {"magenta", "#FF00FF"},
    {"yellow", "#FFFF00"},     {"red", "#FF0000"},          {"green", "#00FF00"},
    {"blue", "#0000FF"},       {"white", "#FFFFFF"},        {"gray", "#808080"},
    {"grey", "#808080"},       {"lightgray", "#D3D3D3"},    {"lightgrey", "#D3D3D3"},
    {"lightcyan", "#7FFFFF"},  {"lightmagenta", "#FF7FFF"}, {"orange", "#FFA500"},
    {"violet", "#EE82EE"},     {"lightblack", "#808080"},
}};

}  // namespace

std::string CleanText(const std::string &raw, std::size_t maxBytes) {
  std::string out;
  bool pendingSpace = false;
  for (std::size_t i = 0; i < raw.size();) {
    std::uint32_t cp = 0;
    const std::size_t len = Utf8Sequence(raw, i, &cp);
    if (len == 0) {  // invalid byte: dropped
      ++i;
      continue;
    }
    const bool control = cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
    if (control || cp == ' ') {
      pendingSpace = !out.empty();
    } else {
      const std::size_t need = len + (pendingSpace ? 1 : 0);
      if (out.size() + need > maxBytes) break;
      if (pendingSpace) out += ' ';
      out.append(raw, i, len);
      pendingSpace = false;
    }
    i += len;
  }
  return out;
}

std::string ColourOfColorant(const std::string &name) {
  std::string key;
  for (char c : name) {
    if (c == ' ' || c == '-' || c == '_') continue;
    key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (const NamedColour &c : kColours)
    if (c.name == key) return std::string(c.hex);
  return "";
}

}  // namespace kavren::mib
