// SPDX-License-Identifier: Apache-2.0
// The GetRequest bytes and parseGetResponse on well-formed, long-form and hostile replies.
#include "snmp_pdu.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "network.h"
#include "status_fixtures.h"

namespace {

// Checks the status request byte for byte and runs the reply parser on valid and damaged
// datagrams. The request tests compare sizes and bytes, then feed the built message back to
// parseGetResponse with its PDU tag changed. The table cases alter a good reply or build one by
// hand, and compare result, delivered bindings and reject reason. Collect hands its bindings over
// through the global g_Seen, which has to be cleared before each parse that uses it.
std::string Hex(const unsigned char *p, std::size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

TEST(StatusGetRequest, PublicGivesThe51ByteMessage) {
  unsigned char buf[128];
  ASSERT_EQ(BuildStatusGetRequest(kReadOnlyCommunity, buf, sizeof buf), 51u);
  EXPECT_EQ(Hex(buf, 51),
            "30 31 02 01 00 04 06 70 75 62 6c 69 63 a0 24 02 01 00 02 01 00 02 01 00 30 19 30 "
            "17 06 13 2b 06 01 04 01 82 b7 09 86 76 82 2c 82 71 c2 53 01 01 00 05 00");
}

// Everything but the community takes 45 bytes, so 10 characters give 55. The outer length leaves
// out its own two-byte header: 55 - 2 = 53 = 0x35. Index 6 is the community length, after the
// outer header (2), the version (3) and the string tag (1). With 84 characters the outer length is
// 129 - 2 = 127, the most a single BER length byte can hold.
TEST(StatusGetRequest, SizeFollowsTheCommunityAndIsChecked) {
  unsigned char buf[256];
  EXPECT_EQ(BuildStatusGetRequest("0123456789", buf, sizeof buf), 55u);
  EXPECT_EQ(buf[1], 0x35);
  EXPECT_EQ(buf[6], 10);

  // 84 characters fit the one-byte lengths; 85 are refused, as is a too small buffer.
  std::string longest(84, 'c');
  ASSERT_EQ(BuildStatusGetRequest(longest.c_str(), buf, sizeof buf), 129u);
  EXPECT_EQ(buf[1], 0x7F);
  unsigned char guard[64];
  std::fill(std::begin(guard), std::end(guard), 0xEE);
  EXPECT_EQ(BuildStatusGetRequest(std::string(85, 'c').c_str(), guard, sizeof guard), 0u);
  // One byte less than the 51 needed, which probes the capacity check at its edge.
  EXPECT_EQ(BuildStatusGetRequest(kReadOnlyCommunity, guard, 50), 0u);
  EXPECT_EQ(guard[0], 0xEE) << "nothing is written when the message does not fit";
}

TEST(StatusGetRequest, ParsesAsOneBindingForTheStatusOid) {
  // The request is a GetRequest, not a response, but its bindings have the same shape.
  unsigned char buf[64];
  std::size_t n = BuildStatusGetRequest(kReadOnlyCommunity, buf, sizeof buf);
  // Index 13 is the PDU tag: outer header 2, version 3, community 2 + 6. Changing 0xA0
  // (GetRequest) to 0xA2 (GetResponse) leaves all lengths valid.
  buf[13] = 0xA2;
  // A lambda without captures, which can convert to a plain function pointer, may still use a
  // static local. The string outlives one run of the test, hence the clear().
  static std::string oid;
  oid.clear();
  auto cb = [](const unsigned char *o, std::size_t ol, unsigned char tag, const unsigned char *,
               std::size_t vl) {
    oid.assign(reinterpret_cast<const char *>(o), ol);
    EXPECT_EQ(tag, 0x05);
    EXPECT_EQ(vl, 0u);
    return 0;
  };
  EXPECT_EQ(parseGetResponse(buf, n, cb), 1);
  EXPECT_EQ(oid, st::StatusOidBytes());
}

// Bindings seen by the collecting callback.
std::vector<st::Binding> g_Seen;
int Collect(const unsigned char *, std::size_t, unsigned char tag, const unsigned char *value,
            std::size_t length) {
  g_Seen.push_back({tag, std::string(reinterpret_cast<const char *>(value), length)});
  return 0;
}

// The bindings in seen are those delivered before parsing stopped, so the list can be non-empty
// with result 0: in BindingNotASequence the first binding is delivered before the second is
// refused. The reason comes last with a default so that accepted cases can omit it.
struct ParseCase {
  const char *name;
  std::string datagram;
  int result;
  std::vector<st::Binding> seen;
  SnmpReject why = SnmpReject::kNone;
};

class StatusParseGetResponse : public testing::TestWithParam<ParseCase> {};

// Each datagram is parsed twice, with Collect and then with no callback but a reason pointer. Both
// runs must return the same result, so leaving out the callback may not change which replies are
// accepted.
TEST_P(StatusParseGetResponse, ChecksEveryLength) {
  const ParseCase &c = GetParam();
  g_Seen.clear();
  // A copy on the heap of exactly the datagram's size lets ASan catch any read past it.
  std::vector<unsigned char> exact(c.datagram.begin(), c.datagram.end());
  EXPECT_EQ(parseGetResponse(exact.data(), exact.size(), Collect), c.result);
  ASSERT_EQ(g_Seen.size(), c.seen.size());
  for (std::size_t i = 0; i < c.seen.size(); ++i) {
    EXPECT_EQ(g_Seen[i].valueTag, c.seen[i].valueTag) << i;
    EXPECT_EQ(g_Seen[i].value, c.seen[i].value) << i;
  }
  // The reason of a refusal, from a second parse (an empty datagram still has an address).
  SnmpReject why = SnmpReject::kNone;
  // An empty vector's data() may be null, and a null pointer is refused as kNoDatagram, whereas
  // the Empty case expects kNotSequence.
  const unsigned char none = 0;
  EXPECT_EQ(
      parseGetResponse(exact.empty() ? &none : exact.data(), exact.size(), nullptr, nullptr, &why),
      c.result);
  EXPECT_EQ(why, c.why) << SnmpRejectText(why);
}

std::string Raw(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Must stay ahead of kGood, which is initialised from it. These 18 characters make kGood 69 bytes
// long: value 20 with its header, binding 43, list 45, PDU 56, then 67 bytes of message content
// behind the outer header.
const std::string kText = "MFG:Test;STS:QUJD;";
const std::string kGood = st::GetResponseWithText(kText);
// Needs n no larger than the string: otherwise the unsigned subtraction wraps and substr returns
// the whole string uncut.
std::string Cut(std::string s, std::size_t n) {
  return s.substr(0, s.size() - n);
}
// Changes a copy, so kGood stays intact for the other cases. The index must lie inside the string.
std::string With(std::string s, std::size_t at, char v) {
  s[at] = v;
  return s;
}
// Offset of the PDU tag in a short-form reply with community "public".
constexpr std::size_t kPduAt = 13;
// Index of the value length byte of the first binding (after PDU header, 3 INTEGERs,
// list and binding headers, OID header and 19 OID bytes, value tag).
constexpr std::size_t kValueLengthAt = kPduAt + 2 + 9 + 2 + 2 + 2 + 19 + 1;

// The outer length of kGood is 67: 66 leaves a byte over (kMessageLength), 68 runs past the
// datagram (kNotSequence). kValueLengthAt is 50, where 0x7F claims 127 bytes although 18 remain.
// Length byte 0x86 announces six more length bytes with one left, and 0x84 FF FF FF FF claims
// 4294967295 bytes; both must be refused. Length 0x80 counts as zero and is accepted. 0x81 0x2D
// means 45: version and community 5, PDU header 3, PDU content 37.
INSTANTIATE_TEST_SUITE_P(
    Status, StatusParseGetResponse,
    testing::Values(
        ParseCase{"WellFormed", kGood, 1, {{0x04, kText}}},
        ParseCase{"LongFormEverywhere",
                  st::GetResponse({{0x04, std::string(164, 'x')}}, 0, true),
                  1,
                  {{0x04, std::string(164, 'x')}}},
        ParseCase{
            "ErrorStatusStillParsed", st::GetResponse({{0x04, kText}}, 2), 1, {{0x04, kText}}},
        ParseCase{"TwoOctetStrings",
                  st::GetResponse({{0x04, "first"}, {0x04, "second"}}),
                  1,
                  {{0x04, "first"}, {0x04, "second"}}},
        ParseCase{"NullValue", st::GetResponse({{0x05, ""}}, 2), 1, {{0x05, ""}}},
        ParseCase{"EmptyBindingList", st::GetResponse({}), 1, {}},
        ParseCase{
            "OuterLengthOneShort", With(kGood, 1, kGood[1] - 1), 0, {}, SnmpReject::kMessageLength},
        ParseCase{
            "OuterLengthOneLong", With(kGood, 1, kGood[1] + 1), 0, {}, SnmpReject::kNotSequence},
        ParseCase{"DatagramTruncated", Cut(kGood, 1), 0, {}, SnmpReject::kNotSequence},
        ParseCase{"PduLengthMismatch",
                  With(kGood, kPduAt + 1, kGood[kPduAt + 1] - 1),
                  0,
                  {},
                  SnmpReject::kPduLength},
        ParseCase{
            "NotAGetResponse", With(kGood, kPduAt, '\xA0'), 0, {}, SnmpReject::kNotGetResponse},
        ParseCase{"ValueLengthPastTheEnd",
                  With(kGood, kValueLengthAt, '\x7F'),
                  0,
                  {},
                  SnmpReject::kBindingValue},
        ParseCase{
            "LongFormValueLengthHuge",
            st::Tlv(0x30, Raw({0x02, 0x01, 0x00, 0x04, 0x00}) +
                              st::Tlv(0xA2, Raw({0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01,
                                                 0x00, 0x30, 0x08, 0x30, 0x06, 0x06, 0x01, 0x2B,
                                                 0x04, 0x84, 0xFF, 0xFF, 0xFF, 0xFF}))),
            0,
            {},
            SnmpReject::kBindingValue},
        ParseCase{"LengthBytesPastTheEnd",
                  st::Tlv(0x30, Raw({0x02, 0x01, 0x00, 0x04, 0x00, 0xA2, 0x86, 0x00})),
                  0,
                  {},
                  SnmpReject::kNotGetResponse},
        ParseCase{"LongFormZeroLength",
                  st::Tlv(0x30, Raw({0x02, 0x01, 0x00, 0x04, 0x80}) +
                                    st::Tlv(0xA2, Raw({0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02,
                                                       0x01, 0x00, 0x30, 0x80}))),
                  1,
                  {}},
        ParseCase{
            "LongForm812DIs45",
            Raw({0x30, 0x81, 0x2D, 0x02, 0x01, 0x00, 0x04, 0x00, 0xA2, 0x81, 0x25, 0x02, 0x01,
                 0x00, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x30, 0x1A, 0x30, 0x18, 0x06, 0x13}) +
                st::StatusOidBytes() + Raw({0x04, 0x01, 'O'}),
            1,
            {{0x04, "O"}}},
        ParseCase{"BindingNotASequence",
                  st::Tlv(0x30, Raw({0x02, 0x01, 0x00, 0x04, 0x00}) +
                                    st::Tlv(0xA2, Raw({0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02,
                                                       0x01, 0x00, 0x30, 0x0E, 0x30, 0x05, 0x06,
                                                       0x01, 0x2B, 0x04, 0x00, 0x31, 0x05, 0x06,
                                                       0x01, 0x2B, 0x04, 0x00}))),
                  0,
                  {{0x04, ""}},
                  SnmpReject::kBinding},
        ParseCase{
            "BindingWithoutOid",
            st::Tlv(0x30, Raw({0x02, 0x01, 0x00, 0x04, 0x00}) +
                              st::Tlv(0xA2, Raw({0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01,
                                                 0x00, 0x30, 0x04, 0x30, 0x02, 0x04, 0x00}))),
            0,
            {},
            SnmpReject::kBindingOid},
        ParseCase{"ListLongerThanDatagram",
                  st::Tlv(0x30, Raw({0x02, 0x01, 0x00, 0x04, 0x00}) +
                                    st::Tlv(0xA2, Raw({0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02,
                                                       0x01, 0x00, 0x30, 0x40, 0x30, 0x05, 0x06,
                                                       0x01, 0x2B, 0x04, 0x00}))),
                  0,
                  {},
                  SnmpReject::kBindingList},
        ParseCase{
            "BindingEndsAtDatagramEnd",
            st::Tlv(0x30, Raw({0x02, 0x01, 0x00, 0x04, 0x00}) +
                              st::Tlv(0xA2, Raw({0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02, 0x01,
                                                 0x00, 0x30, 0x04, 0x30, 0x02, 0x06, 0x01, 0x2B}))),
            0,
            {},
            SnmpReject::kBindingValue},
        ParseCase{"Empty", "", 0, {}, SnmpReject::kNotSequence},
        ParseCase{"NotASequence", With(kGood, 0, '\x31'), 0, {}, SnmpReject::kNotSequence},
        ParseCase{"VersionNotAnInteger", With(kGood, 2, '\x04'), 0, {}, SnmpReject::kVersion},
        ParseCase{"CommunityNotAString", With(kGood, 5, '\x02'), 0, {}, SnmpReject::kCommunity},
        ParseCase{"ErrorIndexNotAnInteger",
                  With(kGood, kPduAt + 8, '\x04'),
                  0,
                  {},
                  SnmpReject::kPduFields},
        ParseCase{"BindingListNotASequence",
                  With(kGood, kPduAt + 11, '\x31'),
                  0,
                  {},
                  SnmpReject::kBindingList}),
    [](const testing::TestParamInfo<ParseCase> &i) { return std::string(i.param.name); });

// The fixture writes error index 1 whenever the error status is not zero, hence the 1 expected
// below. Version 0 on the wire means SNMPv1.
TEST(StatusParseGetResponse, ReportsHeaderFieldsOnRequest) {
  std::string reply = st::GetResponse({{0x05, ""}}, 2);
  SnmpResponseHeader header;
  ASSERT_EQ(parseGetResponse(reinterpret_cast<const unsigned char *>(reply.data()), reply.size(),
                             nullptr, &header),
            1);
  EXPECT_EQ(header.version, 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(header.community), header.communityLength),
            "public");
  EXPECT_EQ(header.errorStatus, 2);
  EXPECT_EQ(header.errorIndex, 1);
}

TEST(StatusParseGetResponse, NoDatagramAndEveryReasonHasItsText) {
  SnmpReject why = SnmpReject::kNone;
  // A null pointer has to be refused even when the length claims 10 bytes.
  EXPECT_EQ(parseGetResponse(nullptr, 10, nullptr, nullptr, &why), 0);
  EXPECT_EQ(why, SnmpReject::kNoDatagram);
  std::set<std::string> texts;
  // Relies on the enumerators running without gaps from kNone to kBindingValue; two equal texts
  // would leave fewer than 13 set entries. A reason added after kBindingValue needs a new end
  // bound and count.
  for (int r = static_cast<int>(SnmpReject::kNone);
       r <= static_cast<int>(SnmpReject::kBindingValue); ++r)
    texts.insert(SnmpRejectText(static_cast<SnmpReject>(r)));
  EXPECT_EQ(texts.size(), 13u) << "one distinct text per reason";
}

TEST(StatusOutputDeviceIdValue, KeepsTheLastOctetStringCappedAt2049) {
  // At 3000 bytes the value exceeds the cap and needs the length form 0x82 0x0B 0xB8. The NULL and
  // the trailing INTEGER show that other tags do not replace the stored string.
  std::string big(3000, 'v');
  std::string reply = st::GetResponse({{0x04, "first"}, {0x05, ""}, {0x04, big}, {0x02, "\x01"}});
  // Clears the global buffer so that text from an earlier call cannot satisfy the check.
  _deviceid[0] = '\0';
  ASSERT_EQ(parseGetResponse(reinterpret_cast<const unsigned char *>(reply.data()), reply.size(),
                             outputDeviceIdValue),
            1);
  EXPECT_EQ(std::string(_deviceid), std::string(kDeviceIdValueMax, 'v'));
}

}  // namespace
