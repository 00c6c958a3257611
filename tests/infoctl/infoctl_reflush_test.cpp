// SPDX-License-Identifier: Apache-2.0
// "reflush" and "name" against a private cupsd with queues of chosen "Product" values.
#include <gtest/gtest.h>

#include <string>

#include "paths.h"
#include "scenario.h"

namespace {

// The size in bytes of one printer record, as dumped by the get steps below. The expected images
// must have this length to compare equal.
constexpr std::size_t kRecord = 3152;

// A record image of kRecord bytes of fill with text fields placed at their offsets.
std::string Record(char fill) {
  return std::string(kRecord, fill);
}

// Writes a whole 1024-byte text field, with zeros after the text, so none of the fill is left in
// it. The text must not be longer than 1024, or the padding length would wrap around.
void PutText(std::string &rec, std::size_t offset, const std::string &text) {
  rec.replace(offset, 1024, text + std::string(1024 - text.size(), '\0'));
}

// Stores the low byte first whatever the host's order: 7 becomes 07 00 00 00.
void PutInt(std::string &rec, std::size_t offset, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) rec[offset + i] = static_cast<char>(v >> (8 * i));
}

// Of the four queues only a_first and c_second count: TX410W is not supported, and the lower-case
// product shows that case matters. The default is stored as a position among the kept queues, so
// c_second is 1. Filling the store with 17 beforehand tells bytes that reflush left alone from
// bytes it cleared.
TEST(InfoctlReflush, TwoSupportedQueuesSecondIsDefault) {
  KT_REQUIRE_ROOT();
  const kit::Scenario s = kit::RunScenario(R"sh(
cups_up
add_queue a_first '(Kavren TX460)' -D 'Office A'
add_queue b_other '(Kavren TX410W)'
add_queue c_second '(Kavren PB260W)' -D ''
add_queue d_case '(kavren tx460)'
lpadmin -d c_second
mkdir -p /tmp/.cups && echo 'Dest a_first/inst copies=2' > /tmp/.cups/lpoptions
step dests lpstat -e
$HELPER fill printer 17
$HELPER put printer 0 8 int 7
$HELPER put printer 0 12 int 9
mkdir /tmp/ppdtmp
TMPDIR=/tmp/ppdtmp step reflush $INFOCTL REFLUSH
step leftover ls -A /tmp/ppdtmp
for i in 0 1 2 3; do step rec$i $HELPER get printer $i 0 3152; done
step size $INFOCTL size
step defaultidx $INFOCTL defaultidx
step rf $INFOCTL printRfTimer
step byname $INFOCTL c_second
step name0 $INFOCTL 0 name
step name1 $INFOCTL 1 NAME
step bare1 $INFOCTL 1
$HELPER put printer 5 16 text ghost
step ghost $INFOCTL 5 name
step empty $INFOCTL 2 name
)sh");
  ASSERT_EQ(s["reflush"].status, 0) << s.process.err;
  // The saved instance a_first/inst has to be in CUPS's list, otherwise the count of 2 would not
  // show that reflush leaves instances out.
  ASSERT_NE(s["dests"].out.find("a_first/inst"), std::string::npos) << s["dests"].out;
  EXPECT_EQ(s["reflush"].out, "");
  EXPECT_EQ(s["leftover"].out, "") << "temporary PPD copies must be removed";

  // Record 0 keeps its other stored fields.
  std::string rec0 = Record(17);
  // Count, name, prodID and default index are new; last and RfTimer keep 7 and 9, and the
  // remaining bytes keep the fill.
  PutInt(rec0, 0, 2);
  PutInt(rec0, 8, 7);
  PutInt(rec0, 12, 9);
  PutText(rec0, 16, "a_first");
  PutText(rec0, 1040, "(Kavren TX460)");
  PutInt(rec0, 3092, 1);
  EXPECT_EQ(s["rec0"].out, kit::Hex(rec0));
  // Record 1: name and prodID, zeros elsewhere; record 2 (after the last) all zero.
  std::string rec1 = Record(0);
  PutText(rec1, 16, "c_second");
  PutText(rec1, 1040, "(Kavren PB260W)");
  EXPECT_EQ(s["rec1"].out, kit::Hex(rec1));
  EXPECT_EQ(s["rec2"].out, kit::Hex(Record(0)));
  EXPECT_EQ(s["rec3"].out, kit::Hex(Record(17))) << "records past count must stay untouched";

  EXPECT_EQ(s["size"].out, "2");
  EXPECT_EQ(s["defaultidx"].out, "1");
  EXPECT_EQ(s["rf"].out, "9");
  EXPECT_EQ(s["byname"].out, "1");
  EXPECT_EQ(s["name0"].out, "Office A");
  EXPECT_EQ(s["name1"].out, "c_second") << "an empty description gives the queue name";
  EXPECT_EQ(s["bare1"].out, "c_second");
  // The name command asks CUPS, not just the store: "ghost" is stored in record 5 but is no queue,
  // and record 2 has an empty name. Both give a message and still status 0.
  for (const char *tag : {"ghost", "empty"}) {
    EXPECT_EQ(s[tag].status, 0) << tag;
    EXPECT_EQ(s[tag].out, "") << tag;
    EXPECT_NE(s[tag].err.find("CUPS knows no printer"), std::string::npos) << s[tag].err;
  }
}

// Record 0 also holds the count and the default index, so with no printer left it must be reset
// and not skipped. Otherwise old_queue would still be found by index and by name.
TEST(InfoctlReflush, NoSupportedQueueLeavesNoPrinterInRecordZero) {
  KT_REQUIRE_ROOT();
  const kit::Scenario s = kit::RunScenario(R"sh(
cups_up
add_queue b_other '(Kavren TX410W)'
$HELPER put printer 0 0 int 1
$HELPER put printer 0 16 text old_queue
$HELPER put printer 0 1040 text '(Kavren TX460)'
$HELPER put printer 0 3092 int 3
step reflush $INFOCTL reflush
step size $INFOCTL size
step defaultidx $INFOCTL defaultidx
step name0 $INFOCTL 0
step prod0 $INFOCTL 0 prodID
step byname $INFOCTL old_queue
)sh");
  EXPECT_EQ(s["reflush"].status, 0) << s.process.err;
  EXPECT_EQ(s["size"].out, "0");
  EXPECT_EQ(s["defaultidx"].out, "0");
  EXPECT_EQ(s["name0"].out, "");
  EXPECT_EQ(s["prod0"].out, "");
  EXPECT_EQ(s["byname"].out, "");
}

}  // namespace

namespace {

// Commands that change record 0 while reflush scans the queues are not undone by it: cupsd
// is stopped until reflush has read record 0 and is waiting for the queue list.
TEST(InfoctlReflush, KeepsUpdatesMadeWhileItScans) {
  KT_REQUIRE_ROOT();
  // The socket among reflush's open files is the sign that it has turned to cupsd, which cannot
  // answer while stopped. The loop gives up after 1000 tries of 0.01 seconds. Since reflush runs
  // in the background, its result line is written by hand with echo after wait, so that its exit
  // status can be looked up like that of a step.
  const kit::Scenario s = kit::RunScenario(R"sh(
cups_up
add_queue a_first '(Kavren TX460)'
$HELPER put printer 0 8 int 7
$HELPER put printer 0 12 int 9
cupsd=$(cat /tmp/cups/cupsd.pid)
kill -STOP "$cupsd"
$INFOCTL reflush >/tmp/reflush.out 2>&1 & rf=$!
i=0; until ls -l /proc/$rf/fd 2>/dev/null | grep -q 'socket:'; do
  i=$((i+1)); [ $i -lt 1000 ] || break; sleep 0.01; done
step connected test $i -lt 1000
step rftimer $INFOCTL RfTimer 0
step setlast $INFOCTL setlast 5
kill -CONT "$cupsd"
wait $rf; echo "@reflush $? x x"
step rf $INFOCTL printRfTimer
step last $INFOCTL last
step size $INFOCTL size
step name0 $INFOCTL 0
)sh");
  // Without this the two setters might have run before reflush read the record, and the checks
  // below would prove nothing.
  ASSERT_EQ(s["connected"].status, 0) << "reflush never asked cupsd for the queues";
  EXPECT_EQ(s["reflush"].status, 0);
  EXPECT_EQ(s["rftimer"].status, 0);
  EXPECT_EQ(s["rf"].out, "0") << "the RfTimer command was undone";
  EXPECT_EQ(s["last"].out, "5") << "the setlast command was undone";
  // Reflush still had to write its own fields to the same record after the setters had changed it.
  EXPECT_EQ(s["size"].out, "1");
  EXPECT_EQ(s["name0"].out, "a_first");
}

}  // namespace
