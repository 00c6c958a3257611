// SPDX-License-Identifier: Apache-2.0
// A hand-made SNMP agent for broken and hostile replies: BER encoding of the few types used,
// parsing of the reader's GetNext/GetBulk requests, and a table-driven walk responder whose
// replies a test may then break (truncate, loop, flood, mistype, wrong request id).
#ifndef TESTS_PRINTER_MIB_FAKE_AGENT_H
#define TESTS_PRINTER_MIB_FAKE_AGENT_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "mib_data.h"

namespace mt {

using kavren::mib::Oid;

namespace ber {
std::string Tlv(std::uint8_t tag, const std::string &content);
std::string Integer(std::int64_t v, std::uint8_t tag = 0x02);  // minimal two's complement
std::string Octets(const std::string &s);
std::string ObjectId(const Oid &oid);
std::string Null();
std::string Counter32(std::uint32_t v);
}  // namespace ber

struct Request {
  std::int64_t version = -1;
  std::string community;
  std::uint8_t pduType = 0;  // 0xA0 get, 0xA1 getnext, 0xA5 getbulk
  std::int64_t requestId = 0;
  std::int64_t maxRepetitions = 1;  // getbulk only
  std::vector<Oid> oids;
};

// Parses a request datagram; nothing when it is not one.
std::optional<Request> ParseRequest(const std::string &datagram);

// A response datagram: varbinds are (OID, encoded value) pairs.
std::string Response(const Request &req, const std::vector<std::pair<Oid, std::string>> &binds,
                     std::int64_t errorStatus = 0, std::int64_t errorIndex = 0);

// Answers a request the way an agent walks its sorted table: GetNext gives the next entry,
// GetBulk up to max-repetitions entries; past the end, noSuchName (v1) or endOfMibView.
class WalkTable {
 public:
  void Put(const Oid &oid, const std::string &encodedValue) { table_[oid] = encodedValue; }
  std::vector<std::pair<Oid, std::string>> Next(const Oid &after, std::int64_t count) const;
  std::string Answer(const Request &req) const;

 private:
  std::map<Oid, std::string> table_;
};

}  // namespace mt

#endif
