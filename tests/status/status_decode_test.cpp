// SPDX-License-Identifier: Apache-2.0
// Base64Decode and DecodStatusFromDeviceID on the device-ID texts printers send.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "device_id_status.h"
#include "status_fixtures.h"

namespace {

// Tests the base64 decoder on its own and then the decoder that finds the STS: field in a
// device-ID text and fills a status record. Both suites fill the output with 0xEE first, so that
// bytes written beyond the expected prefix show up. A failed decode may still have written whole
// groups, so the tables give the expected bytes separately from the result.
struct Base64Case {
  const char *name;
  const char *text;
  int capacity;
  int result;
  std::string bytes;  // expected output prefix (result bytes, or what stays after -1)
};

class StatusBase64 : public testing::TestWithParam<Base64Case> {};

TEST_P(StatusBase64, DecodesGroupsUntilAShortOne) {
  const Base64Case &c = GetParam();
  unsigned char out[16];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(Base64Decode(c.text, out, c.capacity), c.result);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(out), c.bytes.size()), c.bytes);
  EXPECT_EQ(out[c.bytes.size()], 0xEE) << "wrote past the decoded bytes";
}

// Characters outside the alphabet are skipped, and that includes field separators. "QUJD;MDL:Y"
// therefore decodes ABC and goes on with the group MDLY, which no longer fits a capacity of 3 and
// gives -1. Capacity is compared with the bytes a group really yields: QQ== adds one byte, so 3 +
// 1 fits into 4. A single leftover character yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Status, StatusBase64,
    testing::Values(Base64Case{"StopsAtAppendedPadding", "QUJD", 16, 3, "ABC"},
                    Base64Case{"TwoPadsOneByte", "QQ==", 16, 1, "A"},
                    Base64Case{"OnePadTwoBytes", "QUI=", 16, 2, "AB"},
                    Base64Case{"PadBeforeLetterEndsDecode", "Q=I=QUJD", 16, 0, ""},
                    Base64Case{"FourPadsYieldNothing", "====QUJD", 16, 0, ""},
                    Base64Case{"SkipsSeparatorsAndSpaces", "QU;J:D\n Q U J D", 16, 6, "ABCABC"},
                    Base64Case{"RunsOnPastTheField", "QUJD;MDL:Y", 3, -1, "ABC"},
                    Base64Case{"FieldThenSeparatorsOnly", "QUJD;;: ", 16, 3, "ABC"},
                    Base64Case{"GroupOverCapacityFails", "QUJDQUJD", 4, -1, "ABC"},
                    Base64Case{"ShortGroupFitsTightCapacity", "QUJDQQ==", 4, 4, "ABCA"},
                    Base64Case{"SingleLeftoverCharacter", "QUJDQ", 16, 3, "ABC"},
                    Base64Case{"EmptyText", "", 16, 0, ""},
                    Base64Case{"UrlSafeAlphabetIsForeign", "-_-_QUJD", 16, 3, "ABC"}),
    [](const testing::TestParamInfo<Base64Case> &i) { return std::string(i.param.name); });

struct RecordCase {
  const char *name;
  std::string text;
  int result;
  std::size_t overwritten;  // leading record bytes that carry the sample
};

class StatusDecodeRecord : public testing::TestWithParam<RecordCase> {};

// The 8 extra bytes behind the record are guards that must keep 0xEE even when the text holds more
// data than a record.
TEST_P(StatusDecodeRecord, NeedsExactlyAFullRecord) {
  const RecordCase &c = GetParam();
  unsigned char record[kStatusRecordSize + 8];
  std::memset(record, 0xEE, sizeof record);
  EXPECT_EQ(DecodStatusFromDeviceID(c.text.c_str(), record), c.result);
  std::string sample = st::SampleRecord();
  EXPECT_EQ(std::string(reinterpret_cast<char *>(record), c.overwritten),
            sample.substr(0, c.overwritten));
  for (std::size_t i = c.overwritten; i < sizeof record; ++i) {
    ASSERT_EQ(record[i], 0xEE) << "byte " << i << " written";
  }
}

std::string Spaced(const std::string &b64) {
  std::string out;
  for (std::size_t i = 0; i < b64.size(); i += 16) out += b64.substr(i, 16) + " ";
  return out;
}

const std::string kB64 = st::Base64(st::SampleRecord());

// 108 bytes encode to 144 characters without padding. Cutting the field to 140 leaves 35 groups,
// or 105 bytes, which is refused although they are already written. With ";MDL:Y;" behind the
// field, the letters MDLY form one more group, so the result is 0 after all 108 bytes were stored.
INSTANTIATE_TEST_SUITE_P(
    Status, StatusDecodeRecord,
    testing::Values(RecordCase{"FieldLast", "MFG:X;STS:" + kB64 + ";", 1, 108},
                    RecordCase{"FieldAnywhereInText", "XSTS:" + kB64, 1, 108},
                    RecordCase{"FieldFollowedByMore", "MFG:X;STS:" + kB64 + ";MDL:Y;", 0, 108},
                    RecordCase{"ShortField", "STS:" + kB64.substr(0, 140), 0, 105},
                    RecordCase{"SpacesEvery16", "STS:" + Spaced(kB64) + ";", 1, 108},
                    RecordCase{"FirstOccurrenceOnly", "STS:====;STS:" + kB64, 0, 0},
                    RecordCase{"LowerCaseKey", "MFG:X;sts:" + kB64 + ";", 0, 0},
                    RecordCase{"NoField", "MFG:X;MDL:Y;", 0, 0}, RecordCase{"EmptyText", "", 0, 0}),
    [](const testing::TestParamInfo<RecordCase> &i) { return std::string(i.param.name); });

TEST(StatusDecodeRecordArgs, AbsentTextOrRecordGivesZero) {
  unsigned char record[kStatusRecordSize] = {};
  EXPECT_EQ(DecodStatusFromDeviceID(nullptr, record), 0);
  EXPECT_EQ(DecodStatusFromDeviceID(st::SampleDeviceId().c_str(), nullptr), 0);
}

}  // namespace
