// SPDX-License-Identifier: Apache-2.0
// SNMPv1 messages of the status query: the GetRequest for the printer's status OID and
// the parser of the GetResponse. Both are pure; replies are untrusted and every length
// in them is checked against the bytes left in the datagram.
#ifndef STATUS_SNMP_PDU_H
#define STATUS_SNMP_PDU_H

#include <array>
#include <cstddef>

// BER form of the status OID 1.3.6.1.4.1.39817.886.300.369.8531.1.1.0, whose value is
// the printer's device-ID text.
inline constexpr std::array<unsigned char, 19> kStatusOid = {
    0x2B, 0x06, 0x01, 0x04, 0x01, 0x82, 0xB7, 0x09, 0x86, 0x76,
    0x82, 0x2C, 0x82, 0x71, 0xC2, 0x53, 0x01, 0x01, 0x00};

// Longest community the one-byte lengths of the GetRequest can carry.
inline constexpr std::size_t kMaxCommunityLength = 84;

// Size of the GetRequest for a community of communityLength bytes.
constexpr std::size_t StatusGetRequestSize(std::size_t communityLength) {
  return communityLength + 45;
}

// Writes the GetRequest (request-id 0) for the status OID with the given community into
// buf. Returns the message length, or 0 when the community is longer than
// kMaxCommunityLength or the message does not fit bufSize (nothing is written then).
std::size_t BuildStatusGetRequest(const char *community, unsigned char *buf, std::size_t bufSize);

// Called once per variable binding, in message order; the result is ignored.
using VarBindCallback = int (*)(const unsigned char *oid, std::size_t oidLength,
                                unsigned char valueTag, const unsigned char *value,
                                std::size_t valueLength);

// Optional header fields of a parsed GetResponse: the first value byte of each INTEGER
// (0 when empty) and the community bytes (pointing into the datagram).
struct SnmpResponseHeader {
  unsigned char version = 0;
  const unsigned char *community = nullptr;
  std::size_t communityLength = 0;
  unsigned char requestId = 0;
  unsigned char errorStatus = 0;
  unsigned char errorIndex = 0;
};

// Why parseGetResponse refused a datagram; kNone for a well-formed one.
enum class SnmpReject {
  kNone,
  kNoDatagram,      // no buffer given
  kNotSequence,     // the message is no SEQUENCE, or its length runs past the datagram
  kMessageLength,   // the message length is not the rest of the datagram
  kVersion,         // no INTEGER version
  kCommunity,       // no OCTET STRING community
  kNotGetResponse,  // the PDU is no GetResponse, or its length runs past the datagram
  kPduLength,       // the PDU length is not the rest of the datagram
  kPduFields,       // request-id, error-status or error-index is no INTEGER
  kBindingList,     // no SEQUENCE of bindings, or it runs past the datagram
  kBinding,         // a binding is no SEQUENCE
  kBindingOid,      // a binding has no OBJECT IDENTIFIER
  kBindingValue,    // a binding's value runs past the datagram
};

// Short name of a reason, for debug lines ("binding OID").
const char *SnmpRejectText(SnmpReject why);

// Parses a GetResponse datagram of length bytes and hands each binding to callback.
// Returns 1 for a well-formed message, 0 otherwise (bindings before the fault have
// already been handed over), and stores the reason in *why when given. A reply that
// reports an error status is still parsed.
int parseGetResponse(const unsigned char *buf, std::size_t length, VarBindCallback callback,
                     SnmpResponseHeader *header = nullptr, SnmpReject *why = nullptr);

#endif
