// SPDX-License-Identifier: Apache-2.0
#include "device_schemes.h"

#include <algorithm>
#include <cctype>

namespace kpa {
namespace {

// PAPPL's USB and network backends (dnssd and snmp name discovered printers reached over
// the socket protocol) and the application's own ipp, ipps and lpd (network_devices.h).
constexpr std::string_view kDrivenSchemes[] = {"usb", "socket", "dnssd", "snmp",
                                               "ipp", "ipps",   "lpd"};

}  // namespace

std::string_view UriScheme(std::string_view uri) {
  size_t colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string_view scheme = uri.substr(0, colon);
  auto ok = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  };
  return std::all_of(scheme.begin(), scheme.end(), ok) ? scheme : std::string_view{};
}

bool IsDrivenDeviceUri(std::string_view uri) {
  std::string_view scheme = UriScheme(uri);
  // Schemes are compared exactly: PAPPL looks its backends up by the lower-case name.
  return uri.substr(scheme.size()).rfind("://", 0) == 0 &&
         std::find(std::begin(kDrivenSchemes), std::end(kDrivenSchemes), scheme) !=
             std::end(kDrivenSchemes);
}

}  // namespace kpa
