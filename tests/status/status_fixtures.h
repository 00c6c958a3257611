// SPDX-License-Identifier: Apache-2.0
// Test data for the status code: a known status record, its device-ID text, and a small
// BER writer for crafting GetResponse datagrams (well-formed and hostile).
#ifndef TESTS_STATUS_STATUS_FIXTURES_H
#define TESTS_STATUS_STATUS_FIXTURES_H

#include <string>
#include <vector>

namespace st {

// A status record with a recognisable byte pattern (108 bytes).
std::string SampleRecord();
// Standard base64 of bytes.
std::string Base64(const std::string &bytes);
// "MFG:Test;MDL:X;STS:<base64 of SampleRecord()>;"
std::string SampleDeviceId();

// BER length: short form below 128, else 0x81/0x82 long form. forceLong writes 0x81 xx
// even for short lengths.
std::string BerLength(std::size_t n, bool forceLong = false);
// Tag, length and content.
std::string Tlv(unsigned char tag, const std::string &content, bool forceLong = false);

struct Binding {
  unsigned char valueTag;  // 0x04 OCTET STRING, 0x05 NULL, ...
  std::string value;
};

// A GetResponse (SNMPv1, community "public") for the status OID with the given bindings.
std::string GetResponse(const std::vector<Binding> &bindings, unsigned char errorStatus = 0,
                        bool forceLong = false);
// GetResponse with one OCTET STRING binding.
std::string GetResponseWithText(const std::string &text);

// The OID bytes of the status OID.
std::string StatusOidBytes();

}  // namespace st

#endif
