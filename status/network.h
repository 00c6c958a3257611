// SPDX-License-Identifier: Apache-2.0
// The source module network: the printer's status over SNMPv1 (one GetRequest for the
// status OID on UDP port 161, one receive of at most 1 second per attempt) and the
// decoding of the status record from the device-ID text it returns.
#ifndef STATUS_NETWORK_H
#define STATUS_NETWORK_H

#include <cstddef>
#include <cstdint>

#include "device_id_status.h"
#include "snmp_pdu.h"

// The conventional read-only community the filter asks with.
inline constexpr char kReadOnlyCommunity[] = "public";

// Largest device-ID value kept from a reply, in bytes (plus a NUL in the buffer).
inline constexpr std::size_t kDeviceIdValueMax = 2049;
// Largest reply datagram read.
inline constexpr std::size_t kReplyDatagramMax = 2049;

// Module-wide value of the last OCTET STRING binding parsed; cleared before each parse.
extern char _deviceid[kDeviceIdValueMax + 1];

// Handed to the receive thread; zero-filled before each use.
struct DeviceIDRequest {
  std::int32_t sock;      // connected UDP socket
  char community[64];     // copy of the community (at most 63 characters); not used
  char deviceId[2048];    // device-ID text, NUL-terminated; filled by the thread
  std::int32_t received;  // 1 once a well-formed reply was parsed
};

// Binding callback of the device-ID path: copies an OCTET STRING value (at most
// kDeviceIdValueMax bytes) into _deviceid and terminates it; ignores other tags and the OID.
int outputDeviceIdValue(const unsigned char *oid, std::size_t oidLength, unsigned char valueTag,
                        const unsigned char *value, std::size_t valueLength);

// Receive thread body: waits up to 1 second for one reply on request->sock, parses it and
// on success copies the text into request->deviceId and sets request->received.
void DeviceIDThread(DeviceIDRequest *request);

// Reads the status record of the printer at host (name, IPv4 or IPv6 literal) into record
// (kStatusRecordSize bytes). Returns 1 for a fresh record, 0 for none, -1 when the host
// cannot be resolved. A host resolving to IPv6 first goes to NetworkReadStatusV6. An absent
// or empty community means kReadOnlyCommunity; one longer than kMaxCommunityLength is
// refused (0, nothing sent).
int NetworkReadStatus(const char *host, const char *community, unsigned char *record);

// The IPv6 path: an IPv6 literal, a literal with a "%" zone (that zone only) or a host
// name resolved for IPv6; without a zone one attempt per network interface of the system,
// in interface-list order (at most 256), until one answers. Returns 1 or 0.
int NetworkReadStatusV6(const char *host, const char *community, unsigned char *record);

#endif
