// SPDX-License-Identifier: Apache-2.0
// The status store's pure parts without root: the status-byte mapping over every byte, the
// little-endian fields, and the UTF-8 cut shared by the filter, the status code and infoctl.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "status_map.h"
#include "store_tables.h"
#include "utf8_cut.h"

namespace {

TEST(StoreStatusMap, ListedBytesKeepTheDetailOthersFollowTheFlags) {
  // Listed bytes win over any flags and keep the detail, except -1.
  const std::map<int, std::int64_t> listed = {
      {-128, 0x3000001}, {-127, 0x5000001}, {-126, 0x1A0000F}, {-125, 0x1A00006}, {-122, 0x86},
      {-68, 0x1000001},  {-67, 0x1000001},  {-66, 0x1000001},  {-65, 0x1000001},  {-64, 0x1000001},
      {-63, 0x2000001},  {-62, 0x1A00005},  {-61, 0x4000001},  {-60, 0x1A00007},  {-59, 0x3000001},
      {-57, 0x1A00008},  {-56, 0x1A00009},  {-55, 0x1A0000A},  {-54, 0x1A0000B},  {-52, 0x1A00002},
      {-49, 0x1A00004},  {-1, 0x9000003},   {0, 0x8000001},    {1, 0x1A00010},    {2, 0x1A0000D},
      {3, 0x1A0000E},    {4, 0x1A0000C},    {7, 0x1A00001},    {96, 0x1A00001},   {97, 0x6000002},
      {98, 0x1A00001},   {99, 0x1A00001},   {100, 0x1A00001},  {106, 0x1A00001},  {107, 0x1A00001},
      {108, 0x1A00001},  {127, 0x3000001},
  };
  for (int byte = -128; byte <= 127; ++byte) {
    for (int flags : {0x00, 0x01, 0x08, 0x0F, 0x10, 0xF0, 0x12}) {
      SCOPED_TRACE(testing::Message() << "byte " << byte << " flags " << flags);
      const kavren::MappedStatus m =
          kavren::MapStatus(static_cast<std::int8_t>(byte), static_cast<std::uint8_t>(flags), 42);
      const auto row = listed.find(byte);
      if (row != listed.end()) {
        EXPECT_EQ(m.code, row->second);
        EXPECT_EQ(m.detail, byte == -1 ? 0 : 42);
      } else if (flags & 0x0F) {
        EXPECT_EQ(m.code, 0x2000001) << "unlisted byte with low flag bits: an error";
        EXPECT_EQ(m.detail, 42);
      } else {
        EXPECT_EQ(m.code, 0x9000003) << "unlisted byte without low flag bits: unknown";
        EXPECT_EQ(m.detail, 0);
      }
    }
  }
}

TEST(StoreLayout, FieldsAreLittleEndianAtTheirOffsets) {
  kavren::PrinterRecord r{};
  r.RfTimer.set(-2);
  r.status.set(0x0102030405060708);
  const auto *bytes = reinterpret_cast<const unsigned char *>(&r);
  EXPECT_EQ(bytes[12], 0xFE);
  EXPECT_EQ(bytes[15], 0xFF);
  EXPECT_EQ(bytes[3136], 0x08);
  EXPECT_EQ(bytes[3143], 0x01);
  EXPECT_EQ(kavren::RfTimerOf(&r), -2);
  EXPECT_EQ(r.status.get(), 0x0102030405060708);
  r.RfTimer.set(0x7FFFFFFF);
  EXPECT_EQ(kavren::RfTimerOf(&r), 0x7FFFFFFF);
}

TEST(TextUtf8Cut, CutsOnCharacterBoundaries) {
  const std::string e = "\xC3\xA9";             // é, 2 bytes
  const std::string euro = "\xE2\x82\xAC";      // €, 3 bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // 𝄞, 4 bytes
  struct Case {
    std::string text;
    std::size_t max;
    std::string want;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"abc", 3, "abc"},
      {"abc", 2, "ab"},
      {"abc", 0, ""},
      {"a" + e, 2, "a"},
      {"a" + e, 3, "a" + e},
      {euro + euro, 4, euro},
      {euro + euro, 5, euro},
      {euro + euro, 6, euro + euro},
      {clef, 3, ""},
      {clef + "x", 4, clef},
      // Text that fits stays whole, even when invalid; stray continuation bytes at the cut
      // count as part of the character before them, which goes too.
      {"\x80\x80", 2, "\x80\x80"},
      {"ab\x80\x80", 3, "a"},
      {"a\x80\x80", 2, ""},
      {"\x80\x80\x80", 2, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" to " << c.max);
    EXPECT_EQ(kavren::CutUtf8(c.text, c.max), c.want);
    EXPECT_EQ(kavren::Utf8CutLength(c.text, c.max), c.want.size());
  }
}

}  // namespace
