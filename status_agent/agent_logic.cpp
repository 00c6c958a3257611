// SPDX-License-Identifier: Apache-2.0
#include "agent_logic.h"

#include <algorithm>
#include <cstring>

namespace kavren::agent {
namespace {

std::uint8_t ByteOf(const mib::Supply &s) {
  if (s.levelKind != mib::LevelKind::kPercent || s.percent < 0 || s.percent > 100)
    return kTonerUnknown;
  return static_cast<std::uint8_t>(s.percent);
}

}  // namespace

std::optional<int> ParseIndex(const std::string &text) {
  if (text.empty() || text.size() > 3) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  const int v = std::stoi(text);
  if (v > 254) return std::nullopt;
  return v;
}

TonerBytes TonerBytesOf(const mib::PrinterStatus &status) {
  TonerBytes bytes;
  bool seenK = false, seenC = false, seenM = false, seenY = false;
  for (const mib::Supply &s : status.supplies) {
    if (s.type != mib::SupplyType::kToner && s.type != mib::SupplyType::kTonerCartridge) continue;
    if (s.colorant == "black" && !seenK) {
      bytes.k = ByteOf(s), seenK = true;
    } else if (s.colorant == "cyan" && !seenC) {
      bytes.c = ByteOf(s), seenC = true;
    } else if (s.colorant == "magenta" && !seenM) {
      bytes.m = ByteOf(s), seenM = true;
    } else if (s.colorant == "yellow" && !seenY) {
      bytes.y = ByteOf(s), seenY = true;
    }
  }
  return bytes;
}

double ServeSeconds(std::int32_t rfTimer) {
  if (rfTimer <= 0) return 1.0;
  return std::clamp(static_cast<double>(rfTimer) - 0.5, 0.5, kMaxServeSeconds);
}

std::string CommunityOf(const char *field, std::size_t size) {
  const std::size_t len = strnlen(field, size);
  if (len == 0) return "public";
  return std::string(field, len);
}

}  // namespace kavren::agent
