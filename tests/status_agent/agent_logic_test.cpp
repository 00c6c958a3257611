// SPDX-License-Identifier: Apache-2.0
// krStatusAgent's pure decisions: its index argument, the toner bytes, its serving time.
#include "agent_logic.h"

#include <gtest/gtest.h>

#include <cstring>

#include "mib_fixture.h"

namespace {

using namespace kavren;
using namespace kavren::agent;

TEST(AgentLogic, IndexTable) {
  struct Case {
    const char *text;
    int index;  // -1: refused
  };
  for (const Case &c : {Case{"0", 0}, Case{"7", 7}, Case{"254", 254}, Case{"255", -1},
                        Case{"-1", -1}, Case{"007", -1}, Case{"+3", -1}, Case{" 3", -1},
                        Case{"3x", -1}, Case{"", -1}, Case{"99999999999", -1}}) {
    SCOPED_TRACE(c.text);
    const std::optional<int> got = ParseIndex(c.text);
    EXPECT_EQ(got.value_or(-1), c.index);
  }
}

TEST(AgentLogic, TonerBytesFromTheStandardPrinter) {
  const TonerBytes b = TonerBytesOf(mib::DecodePrinterStatus(mt::Bindings(mt::StandardPrinter())));
  EXPECT_EQ(b.k, 80);
  EXPECT_EQ(b.c, 25);
  EXPECT_EQ(b.m, 5);
  EXPECT_EQ(b.y, 100);
}

TEST(AgentLogic, TonerBytesForLevelsThatAreNoPercentage) {
  mib::PrinterStatus st;
  auto toner = [](const char *colorant, mib::LevelKind kind, int percent,
                  mib::SupplyType type = mib::SupplyType::kToner) {
    mib::Supply s;
    s.colorant = colorant;
    s.type = type;
    s.levelKind = kind;
    s.percent = percent;
    return s;
  };
  st.supplies = {toner("black", mib::LevelKind::kSomeRemaining, 0),
                 toner("cyan", mib::LevelKind::kUnknown, 0),
                 toner("magenta", mib::LevelKind::kOther, 0),
                 toner("yellow", mib::LevelKind::kPercent, 0, mib::SupplyType::kWasteToner),
                 toner("black", mib::LevelKind::kPercent, 60)};  // a second black: not used
  const TonerBytes b = TonerBytesOf(st);
  EXPECT_EQ(b.k, kTonerUnknown);
  EXPECT_EQ(b.c, kTonerUnknown);
  EXPECT_EQ(b.m, kTonerUnknown);
  EXPECT_EQ(b.y, kTonerUnknown);  // a waste box is no toner
  // infoctl shows the low 7 bits: 127, distinct from every percentage.
  EXPECT_EQ(kTonerUnknown & 0x7F, 127);
  EXPECT_EQ(TonerBytesOf({}).k, kTonerUnknown);
  st.supplies = {toner("yellow", mib::LevelKind::kPercent, 0, mib::SupplyType::kTonerCartridge)};
  EXPECT_EQ(TonerBytesOf(st).y, 0);  // a real empty toner stays 0
}

TEST(AgentLogic, ServeSecondsFollowRfTimer) {
  EXPECT_EQ(ServeSeconds(0), 1.0);
  EXPECT_EQ(ServeSeconds(-5), 1.0);
  EXPECT_EQ(ServeSeconds(1), 0.5);
  EXPECT_EQ(ServeSeconds(5), 4.5);
  EXPECT_EQ(ServeSeconds(1000000), kMaxServeSeconds);
}

TEST(AgentLogic, CommunityField) {
  char field[1024] = {};
  EXPECT_EQ(CommunityOf(field, sizeof field), "public");
  std::strcpy(field, "s3cret");
  EXPECT_EQ(CommunityOf(field, sizeof field), "s3cret");
  std::memset(field, 'x', sizeof field);  // unterminated
  EXPECT_EQ(CommunityOf(field, sizeof field).size(), sizeof field);
}

}  // namespace
