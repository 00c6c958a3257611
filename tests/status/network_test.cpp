// SPDX-License-Identifier: Apache-2.0
// NetworkReadStatus and NetworkReadStatusV6 against a real snmpd and a scripted UDP peer,
// inside the binary's private network namespace.
#include "network.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "paths.h"
#include "private_net.h"
#include "snmpd_agent.h"
#include "status_fixtures.h"
#include "udp_responder.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs both readers over real sockets and checks what comes back against what the peer received.
// Most tests start an agent or scripted responder, call a reader with a zeroed record, then
// compare the return value, the record bytes and the peer's request list. A return of 1 goes with
// a decoded record, 0 with no usable status, and -1 with a host that NetworkReadStatus cannot
// resolve or is not given. SampleDeviceId and SampleRecord are the two sides of one fixture: peers
// send the first, and a successful read must yield the second.
double SecondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

// The explicit length keeps zero bytes inside the record, so comparisons cover all
// kStatusRecordSize bytes instead of stopping at the first zero.
std::string Record(const unsigned char *r) {
  return std::string(reinterpret_cast<const char *>(r), kStatusRecordSize);
}

// Expected request bytes come from BuildStatusGetRequest itself, so comparing against them shows
// which community a reader sent. It does not check the encoding independently.
std::string Request(const char *community) {
  unsigned char buf[256];
  std::size_t n = BuildStatusGetRequest(community, buf, sizeof buf);
  return std::string(reinterpret_cast<char *>(buf), n);
}

TEST(StatusSnmpd, RealAgentAnswersOverIpv4AndIpv6) {
  ST_REQUIRE_PRIVATE_NET();
  st::SnmpdAgent agent(st::SampleDeviceId());
  ASSERT_TRUE(agent.ok()) << agent.error();
  for (const char *host : {"127.0.0.1", "::1"}) {
    unsigned char record[kStatusRecordSize] = {};
    // The handler starts on the first request; retry once if that one was too slow.
    int result = NetworkReadStatus(host, kReadOnlyCommunity, record);
    if (result != 1) result = NetworkReadStatus(host, kReadOnlyCommunity, record);
    EXPECT_EQ(result, 1) << host;
    EXPECT_EQ(Record(record), st::SampleRecord()) << host;
  }
  // A value with more after the field decodes to nothing.
  agent.SetValue(st::SampleDeviceId() + "MDL:Y;");
  unsigned char record[kStatusRecordSize] = {};
  EXPECT_EQ(NetworkReadStatus("127.0.0.1", kReadOnlyCommunity, record), 0);
}

TEST(StatusSnmpd, WrongCommunityGetsNoAnswer) {
  ST_REQUIRE_PRIVATE_NET();
  st::SnmpdAgent agent(st::SampleDeviceId());
  ASSERT_TRUE(agent.ok()) << agent.error();
  unsigned char record[kStatusRecordSize] = {};
  auto start = Clock::now();
  EXPECT_EQ(NetworkReadStatus("127.0.0.1", "private", record), 0);
  // The lower bound shows that the call waited for an answer rather than failing at once. The gap
  // between 0.9 and 5 seconds leaves room for timer rounding and a loaded machine.
  EXPECT_GE(SecondsSince(start), 0.9);
  EXPECT_LT(SecondsSince(start), 5.0);
  EXPECT_EQ(Record(record), std::string(kStatusRecordSize, '\0')) << "record left untouched";
}

// The reply is the complete datagram the peer sends, and result is the expected return value. The
// name becomes part of the test name, so it must be unique in the table and hold only letters,
// digits and underscores.
struct ReplyCase {
  const char *name;
  std::string reply;
  int result;
};

class StatusNetworkReply : public testing::TestWithParam<ReplyCase> {};

TEST_P(StatusNetworkReply, OnlyAWellFormedReplyWithAFullRecordCounts) {
  ST_REQUIRE_PRIVATE_NET();
  const ReplyCase &c = GetParam();
  st::UdpResponder peer("127.0.0.1", st::UdpResponder::Always(c.reply));
  ASSERT_TRUE(peer.ok());
  unsigned char record[kStatusRecordSize] = {};
  EXPECT_EQ(NetworkReadStatus("127.0.0.1", kReadOnlyCommunity, record), c.result);
  // Compares two truth values: the record must equal the sample exactly when the case expects 1. A
  // read that returned 0 but still filled in the sample would fail here.
  EXPECT_EQ(Record(record) == st::SampleRecord(), c.result == 1);
  std::vector<std::string> requests = peer.requests();
  // Must be an ASSERT, because the next line indexes the first request.
  ASSERT_EQ(requests.size(), 1u) << "one request per attempt";
  EXPECT_EQ(requests[0], Request("public"));
}

// Byte 0 of a BER message is its tag and byte 1 starts its length, so with a short-form length the
// outer sequence now claims one byte less than it holds. The string needs at least two bytes.
std::string OneShort(std::string s) {
  s[1] = static_cast<char>(s[1] - 1);
  return s;
}

const std::string kId = st::SampleDeviceId();

// Tag 0x04 is an octet string and 0x05 a null. With two octet strings the later one decides: the
// sample in second place gives 1, while the sample followed by "MFG:A;" gives 0. A non-zero error
// status does not spoil a reply whose text decodes. Cutting the reply to 120 bytes leaves its
// inner lengths pointing past the end of the datagram.
INSTANTIATE_TEST_SUITE_P(
    Status, StatusNetworkReply,
    testing::Values(
        ReplyCase{"WellFormed", st::GetResponseWithText(kId), 1},
        ReplyCase{"LongFormLengths", st::GetResponse({{0x04, kId}}, 0, true), 1},
        ReplyCase{"ErrorStatus2WithText", st::GetResponse({{0x04, kId}}, 2), 1},
        ReplyCase{"SecondOctetStringWins", st::GetResponse({{0x04, "MFG:A;"}, {0x04, kId}}), 1},
        ReplyCase{"SecondOctetStringWithoutStatus",
                  st::GetResponse({{0x04, kId}, {0x04, "MFG:A;"}}), 0},
        ReplyCase{"NullValueEmptyText", st::GetResponse({{0x05, ""}}, 2), 0},
        ReplyCase{"OuterLengthOneShort", OneShort(st::GetResponseWithText(kId)), 0},
        ReplyCase{"ValuePastTheDatagram", st::GetResponseWithText(kId).substr(0, 120), 0},
        ReplyCase{"OversizedDatagram", st::GetResponseWithText(kId + std::string(2000, ';')), 0},
        ReplyCase{"EmptyDatagram", "", 0}),
    [](const testing::TestParamInfo<ReplyCase> &i) { return std::string(i.param.name); });

TEST(StatusNetworkRead, SilentPeerTimesOutAfterAboutOneSecond) {
  ST_REQUIRE_PRIVATE_NET();
  st::UdpResponder peer("127.0.0.1", st::UdpResponder::Silent());
  ASSERT_TRUE(peer.ok());
  unsigned char record[kStatusRecordSize] = {};
  auto start = Clock::now();
  EXPECT_EQ(NetworkReadStatus("127.0.0.1", kReadOnlyCommunity, record), 0);
  EXPECT_GE(SecondsSince(start), 0.9);
  EXPECT_LT(SecondsSince(start), 5.0);
  // A single request after the full wait shows that one call does not resend on silence.
  EXPECT_EQ(peer.requests().size(), 1u);
}

// The order matters, because the peer keeps one list for the whole test. The calls that must send
// nothing come first, while an empty list still proves it, and the three successful ones follow.
TEST(StatusNetworkRead, HostAndCommunityEdges) {
  ST_REQUIRE_PRIVATE_NET();
  st::UdpResponder peer("127.0.0.1", st::UdpResponder::Always(st::GetResponseWithText(kId)));
  ASSERT_TRUE(peer.ok());
  unsigned char record[kStatusRecordSize] = {};
  EXPECT_EQ(NetworkReadStatus("no-such-host.invalid", kReadOnlyCommunity, record), -1);
  EXPECT_EQ(NetworkReadStatus(nullptr, kReadOnlyCommunity, record), -1);
  EXPECT_EQ(NetworkReadStatus("127.0.0.1", kReadOnlyCommunity, nullptr), 0);
  // One character over the limit is refused before anything is sent, rather than cut down to 84.
  EXPECT_EQ(NetworkReadStatus("127.0.0.1", std::string(85, 'c').c_str(), record), 0);
  EXPECT_TRUE(peer.requests().empty()) << "nothing is sent for these";

  // An empty or absent community asks with "public"; 84 characters still fit.
  EXPECT_EQ(NetworkReadStatus("127.0.0.1", "", record), 1);
  EXPECT_EQ(NetworkReadStatus("127.0.0.1", nullptr, record), 1);
  std::string longest(84, 'c');
  EXPECT_EQ(NetworkReadStatus("127.0.0.1", longest.c_str(), record), 1);
  std::vector<std::string> requests = peer.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0], Request("public"));
  EXPECT_EQ(requests[1], Request("public"));
  EXPECT_EQ(requests[2], Request(longest.c_str()));
}

// Nothing listens on the port here, so the kernel refuses the datagram on loopback. The reader has
// to notice that refusal: 0.9 seconds is the least a silent peer costs in the timeout tests, and
// this call must finish sooner.
TEST(StatusNetworkRead, RefusedPortFailsAtOnce) {
  ST_REQUIRE_PRIVATE_NET();
  unsigned char record[kStatusRecordSize] = {};
  auto start = Clock::now();
  EXPECT_EQ(NetworkReadStatus("127.0.0.1", kReadOnlyCommunity, record), 0);
  EXPECT_LT(SecondsSince(start), 0.9);
}

// The IPv6 path tries one interface after another; in this namespace there are lo and the
// two ends of a veth pair. ::1 is reached through every one of them.
class StatusNetworkV6 : public testing::Test {
 protected:
  // A skip or fatal failure in SetUp also keeps the test body from running, so the tests below
  // need no check of their own. The pair stays in the namespace and its names cannot be added
  // twice, which is why each test of this fixture relies on having a process to itself.
  void SetUp() override {
    ST_REQUIRE_PRIVATE_NET();
    ASSERT_TRUE(st::AddVethPair("kt0", "kt1"));
  }
};

TEST_F(StatusNetworkV6, TriesTheNextInterfaceUntilOneAnswers) {
  std::string reply = st::GetResponseWithText(kId);
  // The number n counts requests from zero. The first gets no reply and uses up one timeout, and
  // the second, sent through the next interface, is answered. That explains both the 0.9 second
  // minimum and the two requests expected below.
  st::UdpResponder peer("::1", [reply](int n, const std::string &) {
    return n == 0 ? std::optional<std::string>() : std::optional<std::string>(reply);
  });
  ASSERT_TRUE(peer.ok());
  unsigned char record[kStatusRecordSize] = {};
  auto start = Clock::now();
  EXPECT_EQ(NetworkReadStatus("::1", kReadOnlyCommunity, record), 1);
  EXPECT_GE(SecondsSince(start), 0.9);
  EXPECT_EQ(Record(record), st::SampleRecord());
  EXPECT_EQ(peer.requests().size(), 2u);
}

// Three interfaces are available, yet only one request may arrive: any reply stops the search,
// even one that decodes to no status. Only silence moves on to the next interface.
TEST_F(StatusNetworkV6, AnAnswerWithoutStatusEndsTheRound) {
  st::UdpResponder peer("::1", st::UdpResponder::Always(st::GetResponseWithText("MFG:A;")));
  ASSERT_TRUE(peer.ok());
  unsigned char record[kStatusRecordSize] = {};
  EXPECT_EQ(NetworkReadStatusV6("::1", kReadOnlyCommunity, record), 0);
  EXPECT_EQ(peer.requests().size(), 1u);
}

// The peer's list grows across the calls, so the expected sizes are running totals: 3 for the
// plain address, 4 after kt0, 5 after zone 1, and still 5 after the two calls that send nothing.
TEST_F(StatusNetworkV6, SilentPeerIsAskedOncePerInterface) {
  st::UdpResponder peer("::1", st::UdpResponder::Silent());
  ASSERT_TRUE(peer.ok());
  unsigned char record[kStatusRecordSize] = {};
  EXPECT_EQ(NetworkReadStatusV6("::1", kReadOnlyCommunity, record), 0);
  EXPECT_EQ(peer.requests().size(), 3u);  // lo, kt0, kt1
  // With a zone (by name or number) only that interface is tried; an unknown zone or a
  // zone on a name sends nothing.
  EXPECT_EQ(NetworkReadStatusV6("::1%kt0", kReadOnlyCommunity, record), 0);
  EXPECT_EQ(peer.requests().size(), 4u);
  // Loopback has index 1 in a Linux network namespace, so this zone names lo by number.
  EXPECT_EQ(NetworkReadStatusV6("::1%1", kReadOnlyCommunity, record), 0);
  EXPECT_EQ(peer.requests().size(), 5u);
  EXPECT_EQ(NetworkReadStatusV6("::1%nosuchif", kReadOnlyCommunity, record), 0);
  EXPECT_EQ(NetworkReadStatusV6("localhost%lo", kReadOnlyCommunity, record), 0);
  EXPECT_EQ(peer.requests().size(), 5u);
}

TEST_F(StatusNetworkV6, CommunityIsUsedAsPassedAndUnresolvableNamesSendNothing) {
  st::UdpResponder peer("::1", st::UdpResponder::Always(st::GetResponseWithText(kId)));
  ASSERT_TRUE(peer.ok());
  unsigned char record[kStatusRecordSize] = {};
  // An unparsed host must not fall back to the all-zero address (which reaches ::1).
  EXPECT_EQ(NetworkReadStatusV6("no-such-host.invalid", kReadOnlyCommunity, record), 0);
  EXPECT_EQ(NetworkReadStatusV6("::1", std::string(85, 'c').c_str(), record), 0);
  EXPECT_EQ(NetworkReadStatusV6("::1", kReadOnlyCommunity, nullptr), 0);
  EXPECT_TRUE(peer.requests().empty());

  // NetworkReadStatus would replace this community with "public", but the IPv6 function called
  // directly sends it unchanged.
  EXPECT_EQ(NetworkReadStatusV6("::1", "", record), 1);
  ASSERT_EQ(peer.requests().size(), 1u);
  EXPECT_EQ(peer.requests()[0], Request(""));
}

}  // namespace
