// SPDX-License-Identifier: Apache-2.0
// The pure pieces of infoctl: the printer list limits, decimal reading, display-name cutting.
#include <gtest/gtest.h>

#include <memory>

#include "commands.h"
#include "getname.h"
#include "printer_list.h"

namespace {

using kavren::PrinterRecord;
using kavren::QueueProduct;

// Checks three functions by value, with no shared memory, CUPS server or child process: filling
// the printer records from a queue list, reading a decimal number, and choosing or cutting a
// display name. The list test fills one record array twice, so its second half also shows that an
// old count and default are overwritten.
TEST(InfoctlPrinterList, KeepsTheFirst255AndSkipsNamesThatDoNotFit) {
  std::vector<QueueProduct> queues;
  queues.push_back({std::string(1024, 'n'), "(Kavren TX460)", false});  // does not fit
  queues.push_back({"unsupported", "(Kavren TX410W)", true});
  for (int i = 0; i < 300; ++i)
    queues.push_back({"q" + std::to_string(i), "(Kavren PB260)", i == 270});
  auto copy = std::make_unique<PrinterRecord[]>(kavren::kStoreRecords);
  const kavren::PrinterListResult r = kavren::FillPrinterList(queues, copy.get());
  EXPECT_EQ(r.count, 255);
  // The names of 300 supported queues fit and 255 get a record, so 45 are left out. The TX410W
  // queue is unsupported and enters neither this count nor skippedLong.
  EXPECT_EQ(r.leftOut, 45);
  EXPECT_EQ(r.skippedLong, 1);
  EXPECT_EQ(copy[0].count.get(), 255);
  // The default, q270, lies past the last index 254. The 0 stored for it is the same value that a
  // default in the first record gives.
  EXPECT_EQ(copy[0].defaultidx.get(), 0) << "a default that did not fit has no index";
  EXPECT_STREQ(copy[0].name, "q0");
  EXPECT_STREQ(copy[254].name, "q254");
  EXPECT_STREQ(copy[254].prodID, "(Kavren PB260)");

  queues = {{"a", "(Kavren TX460W)", false}, {"b", "(Kavren PB260W)", true}};
  const kavren::PrinterListResult r2 = kavren::FillPrinterList(queues, copy.get());
  EXPECT_EQ(r2.count, 2);
  EXPECT_EQ(copy[0].defaultidx.get(), 1);
  EXPECT_STREQ(copy[1].name, "b");
}

TEST(InfoctlReadDecimal, ReadsLikeAtoiWithoutOverflow) {
  const struct {
    const char *text;
    std::int32_t value;
  } cases[] = {
      {"0", 0},
      {"42", 42},
      {"  -7x", -7},
      {"+3", 3},
      {"abc", 0},
      {"", 0},
      {"- 1", 0},
      {"2147483647", 2147483647},
      {"99999999999999999999", 2147483647},
      {"-99999999999999999999", -2147483648},
  };
  for (const auto &c : cases) EXPECT_EQ(kavren::ReadDecimal(c.text), c.value) << c.text;
}

TEST(InfoctlDisplayName, FallsBackToTheQueueAndCutsOnCharacterBoundaries) {
  EXPECT_EQ(kavren::DisplayNameFrom("q1", "Office"), "Office");
  EXPECT_EQ(kavren::DisplayNameFrom("q1", ""), "q1");
  EXPECT_EQ(kavren::DisplayNameFrom("q1", nullptr), "q1");
  // 1022 ASCII bytes and a two-byte "é": the cut may not split the "é".
  const std::string text = std::string(1022, 'a') + "\xc3\xa9";
  // Byte 1023 is the first half of the "é", so the cut goes back to 1022.
  EXPECT_EQ(kavren::CutUtf8(text, 1023), std::string(1022, 'a'));
  EXPECT_EQ(kavren::CutUtf8(text, 1024), text);
}

}  // namespace
