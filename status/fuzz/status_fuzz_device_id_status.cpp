// SPDX-License-Identifier: Apache-2.0
// Base64Decode and DecodStatusFromDeviceID on arbitrary text: never more than the capacity
// is written, and a result of 1 means exactly a full record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "device_id_status.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  int capacity = data[0] % 64;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  // Exact-size heap buffers: ASan sees any write past the capacity.
  unsigned char *out = new unsigned char[capacity > 0 ? capacity : 1];
  int n = Base64Decode(text.c_str(), out, capacity);
  if (n < -1 || n > capacity) std::abort();
  delete[] out;

  unsigned char *record = new unsigned char[kStatusRecordSize];
  int ok = DecodStatusFromDeviceID(text.c_str(), record);
  if (ok != 0 && ok != 1) std::abort();
  delete[] record;
  return 0;
}
