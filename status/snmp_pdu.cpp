// SPDX-License-Identifier: Apache-2.0
#include "snmp_pdu.h"

#include <cstring>

namespace {

constexpr unsigned char kTagInteger = 0x02;
constexpr unsigned char kTagOctetString = 0x04;
constexpr unsigned char kTagNull = 0x05;
constexpr unsigned char kTagOid = 0x06;
constexpr unsigned char kTagSequence = 0x30;
constexpr unsigned char kTagGetRequest = 0xA0;
constexpr unsigned char kTagGetResponse = 0xA2;

// GetRequest layout; offsets from kCommunityOffset on move with the community length c.
constexpr std::size_t kMessageLengthOffset = 1;
constexpr std::size_t kVersionOffset = 2;
constexpr std::size_t kCommunityHeaderOffset = 5;
constexpr std::size_t kCommunityOffset = 7;
// Relative to kCommunityOffset + c:
constexpr std::size_t kPduOffset = 0;
constexpr std::size_t kRequestIdOffset = 2;
constexpr std::size_t kErrorStatusOffset = 5;
constexpr std::size_t kErrorIndexOffset = 8;
constexpr std::size_t kBindingListOffset = 11;
constexpr std::size_t kBindingOffset = 13;
constexpr std::size_t kOidOffset = 15;
constexpr std::size_t kOidValueOffset = 17;
constexpr std::size_t kNullOffset = kOidValueOffset + kStatusOid.size();
constexpr std::size_t kPduLength = kNullOffset + 2 - (kPduOffset + 2);
static_assert(kPduLength == 0x24, "GetRequest PDU is 36 bytes");
static_assert(StatusGetRequestSize(6) == 51, "the request for \"public\" is 51 bytes");
static_assert(StatusGetRequestSize(kMaxCommunityLength) - 2 <= 0x7F,
              "every length of the request fits one short-form byte");

void PutInteger0(unsigned char *p) {
  p[0] = kTagInteger;
  p[1] = 0x01;
  p[2] = 0x00;
}

// Cursor over the datagram; no read ever passes end.
struct BerCursor {
  const unsigned char *pos;
  const unsigned char *end;
  std::size_t Left() const { return static_cast<std::size_t>(end - pos); }
};

// Largest length accepted; more than any UDP datagram, so anything above is malformed.
constexpr std::size_t kMaxBerLength = 0xFFFF;

// Reads a short- or long-form length (0x80 | n, then n big-endian bytes; n = 0 is 0).
bool ReadLength(BerCursor &c, std::size_t &length) {
  if (c.Left() < 1) return false;
  unsigned char first = *c.pos++;
  if (first < 0x80) {
    length = first;
    return true;
  }
  std::size_t n = first & 0x7F;
  if (n > c.Left()) return false;
  length = 0;
  for (std::size_t i = 0; i < n; ++i) {
    length = (length << 8) | *c.pos++;
    if (length > kMaxBerLength) return false;
  }
  return true;
}

// Reads the tag and length of an element; the content must lie inside the datagram.
bool ReadElement(BerCursor &c, unsigned char &tag, std::size_t &length) {
  if (c.Left() < 1) return false;
  tag = *c.pos++;
  return ReadLength(c, length) && length <= c.Left();
}

bool ExpectElement(BerCursor &c, unsigned char wanted, std::size_t &length) {
  unsigned char tag = 0;
  return ReadElement(c, tag, length) && tag == wanted;
}

// Reads an element of the wanted tag and steps over its content.
bool SkipElement(BerCursor &c, unsigned char wanted, const unsigned char **content,
                 std::size_t *contentLength) {
  std::size_t length = 0;
  if (!ExpectElement(c, wanted, length)) return false;
  if (content != nullptr) *content = c.pos;
  if (contentLength != nullptr) *contentLength = length;
  c.pos += length;
  return true;
}

bool SkipInteger(BerCursor &c, unsigned char *firstByte) {
  const unsigned char *content = nullptr;
  std::size_t length = 0;
  if (!SkipElement(c, kTagInteger, &content, &length)) return false;
  if (firstByte != nullptr) *firstByte = length > 0 ? content[0] : 0;
  return true;
}

}  // namespace

std::size_t BuildStatusGetRequest(const char *community, unsigned char *buf, std::size_t bufSize) {
  std::size_t c = community != nullptr ? std::strlen(community) : 0;
  if (c > kMaxCommunityLength) return 0;
  std::size_t size = StatusGetRequestSize(c);
  if (buf == nullptr || size > bufSize) return 0;

  buf[0] = kTagSequence;
  buf[kMessageLengthOffset] = static_cast<unsigned char>(size - 2);
  PutInteger0(buf + kVersionOffset);
  buf[kCommunityHeaderOffset] = kTagOctetString;
  buf[kCommunityHeaderOffset + 1] = static_cast<unsigned char>(c);
  if (c > 0) std::memcpy(buf + kCommunityOffset, community, c);

  unsigned char *pdu = buf + kCommunityOffset + c;
  pdu[kPduOffset] = kTagGetRequest;
  pdu[kPduOffset + 1] = static_cast<unsigned char>(kPduLength);
  PutInteger0(pdu + kRequestIdOffset);
  PutInteger0(pdu + kErrorStatusOffset);
  PutInteger0(pdu + kErrorIndexOffset);
  pdu[kBindingListOffset] = kTagSequence;
  pdu[kBindingListOffset + 1] = static_cast<unsigned char>(kNullOffset + 2 - kBindingOffset);
  pdu[kBindingOffset] = kTagSequence;
  pdu[kBindingOffset + 1] = static_cast<unsigned char>(kNullOffset + 2 - kOidOffset);
  pdu[kOidOffset] = kTagOid;
  pdu[kOidOffset + 1] = static_cast<unsigned char>(kStatusOid.size());
  std::memcpy(pdu + kOidValueOffset, kStatusOid.data(), kStatusOid.size());
  pdu[kNullOffset] = kTagNull;
  pdu[kNullOffset + 1] = 0x00;
  return size;
}

const char *SnmpRejectText(SnmpReject why) {
  switch (why) {
    case SnmpReject::kNone:
      return "none";
    case SnmpReject::kNoDatagram:
      return "no datagram";
    case SnmpReject::kNotSequence:
      return "message not a sequence";
    case SnmpReject::kMessageLength:
      return "message length";
    case SnmpReject::kVersion:
      return "version";
    case SnmpReject::kCommunity:
      return "community";
    case SnmpReject::kNotGetResponse:
      return "not a GetResponse";
    case SnmpReject::kPduLength:
      return "PDU length";
    case SnmpReject::kPduFields:
      return "PDU fields";
    case SnmpReject::kBindingList:
      return "binding list";
    case SnmpReject::kBinding:
      return "binding";
    case SnmpReject::kBindingOid:
      return "binding OID";
    case SnmpReject::kBindingValue:
      return "binding value";
  }
  return "?";
}

namespace {

SnmpReject ParseGetResponse(const unsigned char *buf, std::size_t length, VarBindCallback callback,
                            SnmpResponseHeader *header) {
  if (buf == nullptr) return SnmpReject::kNoDatagram;
  BerCursor c{buf, buf + length};
  SnmpResponseHeader fields;

  std::size_t messageLength = 0;
  if (!ExpectElement(c, kTagSequence, messageLength)) return SnmpReject::kNotSequence;
  if (messageLength != c.Left()) return SnmpReject::kMessageLength;
  const unsigned char *version = nullptr;
  std::size_t versionLength = 0;
  if (!SkipElement(c, kTagInteger, &version, &versionLength)) return SnmpReject::kVersion;
  fields.version = versionLength > 0 ? version[0] : 0;
  if (!SkipElement(c, kTagOctetString, &fields.community, &fields.communityLength))
    return SnmpReject::kCommunity;

  std::size_t pduLength = 0;
  if (!ExpectElement(c, kTagGetResponse, pduLength)) return SnmpReject::kNotGetResponse;
  if (pduLength != c.Left()) return SnmpReject::kPduLength;
  if (!SkipInteger(c, &fields.requestId) || !SkipInteger(c, &fields.errorStatus) ||
      !SkipInteger(c, &fields.errorIndex)) {
    return SnmpReject::kPduFields;
  }
  if (header != nullptr) *header = fields;

  std::size_t listLength = 0;
  if (!ExpectElement(c, kTagSequence, listLength)) return SnmpReject::kBindingList;
  const unsigned char *listEnd = c.pos + listLength;
  while (c.pos < listEnd) {
    std::size_t bindingLength = 0;  // checked against the datagram, not compared
    if (!ExpectElement(c, kTagSequence, bindingLength)) return SnmpReject::kBinding;
    const unsigned char *oid = nullptr;
    std::size_t oidLength = 0;
    if (!SkipElement(c, kTagOid, &oid, &oidLength)) return SnmpReject::kBindingOid;
    unsigned char valueTag = 0;
    std::size_t valueLength = 0;
    if (!ReadElement(c, valueTag, valueLength)) return SnmpReject::kBindingValue;
    const unsigned char *value = c.pos;
    c.pos += valueLength;
    if (callback != nullptr) callback(oid, oidLength, valueTag, value, valueLength);
  }
  return SnmpReject::kNone;
}

}  // namespace

int parseGetResponse(const unsigned char *buf, std::size_t length, VarBindCallback callback,
                     SnmpResponseHeader *header, SnmpReject *why) {
  const SnmpReject reason = ParseGetResponse(buf, length, callback, header);
  if (why != nullptr) *why = reason;
  return reason == SnmpReject::kNone ? 1 : 0;
}
