// SPDX-License-Identifier: Apache-2.0
#include "status_fixtures.h"

#include "snmp_pdu.h"

namespace st {

// Builds the test data from the inside out: a fixed record is base64-encoded into a device-ID
// text, and nested Tlv calls wrap such a text into a GetResponse datagram. Each Tlv takes its
// length from finished content, so inner parts must be complete first. The record's byte i is (37
// * i + 11) mod 256; as 37 is odd, its 108 bytes all differ and a shifted or swapped byte is
// noticed.
std::string SampleRecord() {
  std::string r(108, '\0');
  for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<char>((i * 37 + 11) & 0xFF);
  return r;
}

std::string Base64(const std::string &bytes) {
  static const char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts to unsigned char keep bytes from 0x80 up from being sign-extended into the other
    // bits. "ABC" becomes 0x414243 and is written as QUJD.
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    for (int k = 3; k >= 0; --k) out += kAlphabet[(v >> (6 * k)) & 0x3F];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 0x3F];
    out += kAlphabet[(v >> 12) & 0x3F];
    out += rest == 2 ? kAlphabet[(v >> 6) & 0x3F] : '=';
    out += '=';
  }
  return out;
}

std::string SampleDeviceId() {
  return "MFG:Test;MDL:X;STS:" + Base64(SampleRecord()) + ";";
}

// The length must stay below 65536, since two bytes are the longest form written. For example,
// 3000 gives 82 0B B8.
std::string BerLength(std::size_t n, bool forceLong) {
  if (n < 0x80 && !forceLong) return std::string(1, static_cast<char>(n));
  if (n <= 0xFF) return std::string{'\x81', static_cast<char>(n)};
  return std::string{'\x82', static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
}

std::string Tlv(unsigned char tag, const std::string &content, bool forceLong) {
  return std::string(1, static_cast<char>(tag)) + BerLength(content.size(), forceLong) + content;
}

std::string StatusOidBytes() {
  return std::string(kStatusOid.begin(), kStatusOid.end());
}

// A non-zero error status also sets the error index to 1. The forced long form applies to the
// value, the sequences and the PDU, while the INTEGERs, the OID and the community keep short
// lengths.
std::string GetResponse(const std::vector<Binding> &bindings, unsigned char errorStatus,
                        bool forceLong) {
  std::string list;
  for (const Binding &b : bindings) {
    list += Tlv(0x30, Tlv(0x06, StatusOidBytes()) + Tlv(b.valueTag, b.value, forceLong), forceLong);
  }
  std::string pdu =
      Tlv(0x02, std::string(1, '\0')) + Tlv(0x02, std::string(1, static_cast<char>(errorStatus))) +
      Tlv(0x02, std::string(1, errorStatus ? '\1' : '\0')) + Tlv(0x30, list, forceLong);
  std::string message =
      Tlv(0x02, std::string(1, '\0')) + Tlv(0x04, "public") + Tlv(0xA2, pdu, forceLong);
  return Tlv(0x30, message, forceLong);
}

std::string GetResponseWithText(const std::string &text) {
  return GetResponse({{0x04, text}});
}

}  // namespace st
