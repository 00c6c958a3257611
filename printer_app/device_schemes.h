// SPDX-License-Identifier: Apache-2.0
// The device URI schemes a printer may have: those this application drives. Everything
// else (file: above all, which writes wherever the URI says) is refused when a printer is
// created, from IPP, the web interface, the command line or the state file.
#ifndef PRINTER_APP_DEVICE_SCHEMES_H
#define PRINTER_APP_DEVICE_SCHEMES_H

#include <string_view>

namespace kpa {

// The URI's scheme ("socket" of "socket://host:9100"), "" when it has none.
std::string_view UriScheme(std::string_view uri);

// Whether a printer may use this device URI.
bool IsDrivenDeviceUri(std::string_view uri);

}  // namespace kpa

#endif
