// SPDX-License-Identifier: Apache-2.0
// copy_value_for_key and the cut into the device-ID buffer on arbitrary device-ID text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "usb_device_id.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  for (auto keys :
       {std::span<const char *const>(kManufacturerKeys), std::span<const char *const>(kModelKeys),
        std::span<const char *const>(kSerialKeys)}) {
    std::optional<std::string> value = copy_value_for_key(text.c_str(), keys);
    if (value && value->size() > std::strlen(text.c_str())) std::abort();
  }
  char small[17];
  StoreDeviceIdText(text, small, sizeof small);
  std::size_t n = std::strlen(small);
  if (n >= sizeof small || std::memcmp(small, text.data(), n) != 0) std::abort();
  return 0;
}
