// SPDX-License-Identifier: Apache-2.0
#include "fake_agent.h"

namespace mt {
namespace ber {

std::string Tlv(std::uint8_t tag, const std::string &content) {
  std::string out(1, static_cast<char>(tag));
  const std::size_t n = content.size();
  if (n < 128) {
    out += static_cast<char>(n);
  } else {
    std::string len;
    for (std::size_t v = n; v; v >>= 8) len.insert(len.begin(), static_cast<char>(v & 0xFF));
    out += static_cast<char>(0x80 | len.size());
    out += len;
  }
  return out + content;
}

std::string Integer(std::int64_t v, std::uint8_t tag) {
  std::string bytes;
  for (int i = 7; i >= 0; --i)
    bytes += static_cast<char>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xFF);
  // Drop leading bytes that only repeat the sign.
  while (bytes.size() > 1 && ((bytes[0] == 0 && !(bytes[1] & 0x80)) ||
                              (static_cast<unsigned char>(bytes[0]) == 0xFF && (bytes[1] & 0x80))))
    bytes.erase(bytes.begin());
  return Tlv(tag, bytes);
}

std::string Octets(const std::string &s) {
  return Tlv(0x04, s);
}

std::string ObjectId(const Oid &oid) {
  std::string body;
  auto sub = [&body](std::uint32_t v) {
    std::string enc(1, static_cast<char>(v & 0x7F));
    for (v >>= 7; v; v >>= 7) enc.insert(enc.begin(), static_cast<char>(0x80 | (v & 0x7F)));
    body += enc;
  };
  sub(oid[0] * 40 + oid[1]);
  for (std::size_t i = 2; i < oid.size(); ++i) sub(oid[i]);
  return Tlv(0x06, body);
}

std::string Null() {
  return std::string("\x05\x00", 2);
}

std::string Counter32(std::uint32_t v) {
  return Integer(v, 0x41);
}

}  // namespace ber

namespace {

// A cursor over BER bytes; any malformation makes ok false.
struct Reader {
  const std::string &s;
  std::size_t pos = 0, end;
  bool ok = true;
  Reader(const std::string &bytes, std::size_t from, std::size_t to)
      : s(bytes), pos(from), end(to) {}

  // Reads one TLV header; returns the tag and sets [*from, *to) to its content.
  std::uint8_t Header(std::size_t *from, std::size_t *to) {
    *from = *to = pos;
    if (pos + 2 > end) return ok = false, 0;
    const auto tag = static_cast<std::uint8_t>(s[pos++]);
    std::size_t len = static_cast<unsigned char>(s[pos++]);
    if (len & 0x80) {
      const std::size_t n = len & 0x7F;
      if (n == 0 || n > 4 || pos + n > end) return ok = false, 0;
      len = 0;
      for (std::size_t i = 0; i < n; ++i) len = len << 8 | static_cast<unsigned char>(s[pos++]);
    }
    if (pos + len > end) return ok = false, 0;
    *from = pos;
    *to = pos + len;
    pos += len;
    return tag;
  }
  std::int64_t Int() {
    std::size_t a = 0, b = 0;
    Header(&a, &b);
    std::int64_t v = (a < b && (s[a] & 0x80)) ? -1 : 0;
    for (std::size_t i = a; i < b; ++i) v = v * 256 + static_cast<unsigned char>(s[i]);
    return v;
  }
};

Oid DecodeOid(const std::string &s, std::size_t a, std::size_t b) {
  Oid oid;
  std::uint32_t v = 0;
  for (std::size_t i = a; i < b; ++i) {
    v = v << 7 | (static_cast<unsigned char>(s[i]) & 0x7F);
    if (!(s[i] & 0x80)) {
      if (oid.empty()) {
        oid.push_back(v / 40);
        oid.push_back(v % 40);
      } else {
        oid.push_back(v);
      }
      v = 0;
    }
  }
  return oid;
}

}  // namespace

std::optional<Request> ParseRequest(const std::string &d) {
  Reader top(d, 0, d.size());
  std::size_t a = 0, b = 0;
  if (top.Header(&a, &b) != 0x30 || !top.ok) return std::nullopt;
  Reader msg(d, a, b);
  Request r;
  r.version = msg.Int();
  std::size_t ca = 0, cb = 0;
  msg.Header(&ca, &cb);
  r.community = d.substr(ca, cb - ca);
  std::size_t pa = 0, pb = 0;
  r.pduType = msg.Header(&pa, &pb);
  if (!msg.ok) return std::nullopt;
  Reader pdu(d, pa, pb);
  r.requestId = pdu.Int();
  pdu.Int();
  const std::int64_t third = pdu.Int();
  if (r.pduType == 0xA5) r.maxRepetitions = third;
  std::size_t la = 0, lb = 0;
  pdu.Header(&la, &lb);
  Reader list(d, la, lb);
  while (list.ok && list.pos < list.end) {
    std::size_t va = 0, vb = 0;
    list.Header(&va, &vb);
    Reader bind(d, va, vb);
    std::size_t oa = 0, ob = 0;
    if (bind.Header(&oa, &ob) != 0x06) break;
    r.oids.push_back(DecodeOid(d, oa, ob));
  }
  if (!pdu.ok || !list.ok) return std::nullopt;
  return r;
}

std::string Response(const Request &req, const std::vector<std::pair<Oid, std::string>> &binds,
                     std::int64_t errorStatus, std::int64_t errorIndex) {
  std::string list;
  for (const auto &[oid, value] : binds) list += ber::Tlv(0x30, ber::ObjectId(oid) + value);
  const std::string pdu = ber::Tlv(0xA2, ber::Integer(req.requestId) + ber::Integer(errorStatus) +
                                             ber::Integer(errorIndex) + ber::Tlv(0x30, list));
  return ber::Tlv(0x30, ber::Integer(req.version) + ber::Octets(req.community) + pdu);
}

std::vector<std::pair<Oid, std::string>> WalkTable::Next(const Oid &after,
                                                         std::int64_t count) const {
  std::vector<std::pair<Oid, std::string>> out;
  for (auto it = table_.upper_bound(after); it != table_.end() && count-- > 0; ++it)
    out.emplace_back(it->first, it->second);
  return out;
}

std::string WalkTable::Answer(const Request &req) const {
  if (req.oids.empty()) return "";
  const std::int64_t count =
      req.pduType == 0xA5 ? std::max<std::int64_t>(req.maxRepetitions, 1) : 1;
  auto binds = Next(req.oids[0], count);
  if (binds.empty()) {
    if (req.version == 0) return Response(req, {{req.oids[0], ber::Null()}}, 2, 1);
    return Response(req, {{req.oids[0], std::string("\x82\x00", 2)}});  // endOfMibView
  }
  return Response(req, binds);
}

}  // namespace mt
