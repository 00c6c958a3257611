// SPDX-License-Identifier: Apache-2.0
// parseGetResponse on arbitrary datagrams: every OID and value handed to the callback
// must lie inside the datagram, and the device-ID path must keep _deviceid terminated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "network.h"

namespace {

const unsigned char *g_Begin;  // the datagram under test
const unsigned char *g_End;

void CheckInside(const unsigned char *p, std::size_t n) {
  if (n == 0) return;
  if (p < g_Begin || p > g_End || n > static_cast<std::size_t>(g_End - p)) std::abort();
}

int Check(const unsigned char *oid, std::size_t oidLength, unsigned char tag,
          const unsigned char *value, std::size_t valueLength) {
  CheckInside(oid, oidLength);
  CheckInside(value, valueLength);
  return outputDeviceIdValue(oid, oidLength, tag, value, valueLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::vector<unsigned char> datagram(data, data + size);  // exact size: ASan sees overreads
  g_Begin = datagram.data();
  g_End = datagram.data() + datagram.size();
  _deviceid[0] = '\0';
  SnmpResponseHeader header;
  if (parseGetResponse(datagram.data(), datagram.size(), Check, &header) == 1) {
    CheckInside(header.community, header.communityLength);
  }
  if (std::memchr(_deviceid, '\0', sizeof _deviceid) == nullptr) std::abort();
  return 0;
}
