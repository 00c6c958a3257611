// SPDX-License-Identifier: Apache-2.0
// krStatusAgent as jobwatch runs it: against a private cupsd whose queues point at a real
// snmpd (the binary's private network namespace), with the status store, semaphores and /tmp
// private to each scenario; and the whole chain jobwatch -> agent -> infoctl.
#include <gtest/gtest.h>

#include <sstream>

#include "mib_fixture.h"
#include "mib_snmpd.h"
#include "paths.h"
#include "private_net.h"
#include "scenario.h"

namespace {

using namespace kavren::mib;

// Shell helpers on top of the scenario's own:
//   snmpd_up               starts snmpd on 127.0.0.1:161 serving $MIB_DATA (after cups_up)
//   set_mib TEXT           replaces the served values
//   wait_value WANT CMD... polls CMD for up to 10 s until it prints WANT
const char *kPreamble = R"sh(
snmpd_up() {
  printf '%s' "$MIB_DATA" > /tmp/mib.data
  printf '%s' "$SNMPD_CONF" > /tmp/snmpd.conf
  SNMP_PERSISTENT_DIR=/tmp/snmp MIBS= /usr/sbin/snmpd -f -Lo -C -I -hr_device,hr_other,hr_print \
    -c /tmp/snmpd.conf udp:127.0.0.1:161 >/tmp/snmpd.log 2>&1 &
  snmpd_pid=$!
  trap 'kill $snmpd_pid; wait $snmpd_pid; sh "$SANDBOX" down /tmp/cups' EXIT
  i=0; until ss -lnu | grep -q '127.0.0.1:161 '; do i=$((i+1)); [ $i -lt 500 ] || exit 96; sleep 0.01; done
}
set_mib() { printf '%s' "$1" > /tmp/mib.new && mv /tmp/mib.new /tmp/mib.data; }
wait_value() {
  want=$1; shift; i=0
  while [ "$("$@" 2>/dev/null)" != "$want" ]; do
    i=$((i+1)); [ $i -lt 500 ] || return 1; sleep 0.02
  done
}
cups_up
snmpd_up
)sh";

// The standard printer with cyan at 50 %.
std::string HalfCyanMib() {
  std::vector<mt::Value> v = mt::StandardPrinter();
  for (mt::Value &x : v)
    if (x.oid == mt::SupplyCell(kSupplyLevel, 2)) x.integer = 4000;
  return mt::DataFile(v);
}

kit::Scenario RunAgentScenario(const std::string &script) {
  const std::string build = kt::BuildDir();
  return kit::RunScenario(
      std::string(kPreamble) + script,
      {{"AGENT", build + "/status_agent/krStatusAgent"},
       {"MIB_DATA", mt::DataFile(mt::StandardPrinter())},
       {"MIB2", HalfCyanMib()},
       {"SNMPD_CONF",
        mt::SnmpdConfig(kt::SourceDir() + "/tests/printer_mib/mib_agent.py", "/tmp/mib.data")}});
}

double Seconds(const std::string &text, int field) {
  std::istringstream in(text);
  double v = 0;
  for (int i = 0; i <= field; ++i) in >> v;
  return v;
}

TEST(StatusAgent, BadArgumentsWriteNothing) {
  ST_REQUIRE_PRIVATE_NET();
  const kit::Scenario s = RunAgentScenario(R"sh(
add_queue qfile '(Kavren TX460)'
add_queue qusb '(Kavren TX460)' -v usb://Kavren/TX460?serial=1
add_queue qnet '(Kavren TX460)' -v socket://127.0.0.1:9100
for i in 0 1 2 254; do $HELPER put agent $i 2305 hex 11223344; done
step none "$AGENT"
step three "$AGENT" qnet 0 extra
step idx255 "$AGENT" qnet 255
step idxneg "$AGENT" qnet -1
step idxabc "$AGENT" qnet abc
step idx007 "$AGENT" qnet 007
step unknown "$AGENT" nosuch 0
step file "$AGENT" qfile 1
step usb "$AGENT" qusb 2
step rec0 $HELPER get agent 0 2305 4
step rec1 $HELPER get agent 1 2305 4
step rec2 $HELPER get agent 2 2305 4
step rec254 $HELPER get agent 254 2305 4
step sems sh -c 'ls /dev/shm | grep -c SEM_'
)sh");
  struct Case {
    const char *tag;
    int status;
    const char *message;
  };
  for (const Case &c :
       {Case{"none", 2, "usage"}, Case{"three", 2, "usage"}, Case{"idx255", 2, "not 0-254"},
        Case{"idxneg", 2, "not 0-254"}, Case{"idxabc", 2, "not 0-254"},
        Case{"idx007", 2, "not 0-254"}, Case{"unknown", 1, "no CUPS queue \"nosuch\""},
        Case{"file", 1, "no network printer (device URI scheme file)"},
        Case{"usb", 1, "no network printer (device URI scheme usb)"}}) {
    SCOPED_TRACE(c.tag);
    EXPECT_EQ(s[c.tag].status, c.status);
    EXPECT_NE(s[c.tag].err.find(c.message), std::string::npos) << s[c.tag].err;
    EXPECT_EQ(s[c.tag].out, "");
  }
  for (const char *rec : {"rec0", "rec1", "rec2", "rec254"})
    EXPECT_EQ(s[rec].out, "11223344") << rec;
  EXPECT_EQ(s["sems"].out, "0\n");
}

TEST(StatusAgent, WritesTheFourTonerBytesAndNothingElse) {
  ST_REQUIRE_PRIVATE_NET();
  const kit::Scenario s = RunAgentScenario(R"sh(
add_queue qnet '(Kavren TX460)' -v socket://127.0.0.1:9100
$INFOCTL RfTimer 1
$HELPER put agent 2 2300 hex 0102030405111213144142434445
$HELPER put agent 2 2405 hex 515253545556575859
$HELPER put agent 3 2305 hex 11223344
step before $HELPER get agent 2 0 3453
step run "$AGENT" qnet 2
step after $HELPER get agent 2 0 3453
step other $HELPER get agent 3 2305 4
step levels sh -c 'for c in K C M Y; do $INFOCTL 2 tonerlevel$c; echo; done'
step data $INFOCTL 2 data s3cret
step mode sh -c 'stat -c %a /dev/shm/sem.SEM_STATUS_2? /dev/shm/sem.SEM_SETTING_2? /dev/shm/sem.SEM_BUSY_2?'
step wrongrun "$AGENT" qnet 2
step wronglevels sh -c 'for c in K C M Y; do $INFOCTL 2 tonerlevel$c; echo; done'
$INFOCTL 2 setsnmp nope
step norun "$AGENT" qnet 2
step nolevels sh -c 'for c in K C M Y; do $INFOCTL 2 tonerlevel$c; echo; done'
)sh");
  EXPECT_EQ(s["run"].status, 0) << s["run"].err;
  EXPECT_EQ(s["levels"].out, "80\n25\n5\n100\n");
  // Only bytes 2305-2308 changed: K, C, M, Y.
  const std::string before = s["before"].out, after = s["after"].out;
  ASSERT_EQ(before.size(), 3453u * 2);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(2305 * 2, 8), "50190564");
  EXPECT_EQ(after.substr(0, 2305 * 2), before.substr(0, 2305 * 2));
  EXPECT_EQ(after.substr(2309 * 2), before.substr(2309 * 2));
  EXPECT_EQ(s["other"].out, "11223344");
  // The semaphores exist for any user to post.
  EXPECT_EQ(s["mode"].out, "666\n666\n666\n");
  // "data s3cret" stored that community: the agent asks with it (snmpd knows it).
  EXPECT_EQ(s["wrongrun"].status, 0);
  EXPECT_EQ(s["wronglevels"].out, "80\n25\n5\n100\n");
  // A community snmpd does not know: no answer, every level unknown (127), none 0.
  EXPECT_EQ(s["norun"].status, 0);
  EXPECT_NE(s["norun"].err.find("toner levels unknown"), std::string::npos) << s["norun"].err;
  EXPECT_EQ(s["nolevels"].out, "127\n127\n127\n127\n");
}

TEST(StatusAgent, UnlockMakesTheRunningAgentReadAgain) {
  ST_REQUIRE_PRIVATE_NET();
  const kit::Scenario s = RunAgentScenario(R"sh(
add_queue qnet '(Kavren TX460)' -v socket://127.0.0.1:9100
$INFOCTL RfTimer 30
"$AGENT" qnet 0 >/tmp/agent.out 2>&1 & a=$!
step first wait_value 25 $INFOCTL 0 tonerlevelC
set_mib "$MIB2"
t0=$(date +%s.%N)
step unlock $INFOCTL unlock 0
step second wait_value 50 $INFOCTL 0 tonerlevelC
t1=$(date +%s.%N)
step alive kill -0 $a
step times echo "$t0 $t1"
kill $a; wait $a
)sh");
  EXPECT_EQ(s["first"].status, 0);
  EXPECT_EQ(s["unlock"].status, 0) << s["unlock"].err;
  EXPECT_EQ(s["second"].status, 0);
  EXPECT_EQ(s["alive"].status, 0);  // the same agent, long before its time was up
  const double latency = Seconds(s["times"].out, 1) - Seconds(s["times"].out, 0);
  std::printf("unlock to new level in infoctl: %.3f s\n", latency);
}

TEST(StatusAgent, JobwatchAgentAndInfoctl) {
  ST_REQUIRE_PRIVATE_NET();
  const kit::Scenario s = RunAgentScenario(R"sh(
add_queue qa '(Kavren TX460)' -v socket://127.0.0.1:9100
$INFOCTL RfTimer 0
KAVREN_STATUS_AGENT="$AGENT" $JOBWATCH >/tmp/jw.out 2>/tmp/jw.err & jw=$!
step first wait_value 25 $INFOCTL 0 tonerlevelC
step level sh -c 'for c in K C M Y; do $INFOCTL 0 tonerlevel$c; echo; done'
# A long period: the agent jobwatch runs now serves posts for 19.5 s.
$INFOCTL RfTimer 20
serving() {
  pid=$(pgrep -P $jw -x krStatusAgent) && [ "$(ps -o etimes= -p $pid)" -ge 2 ]
}
i=0; until serving; do i=$((i+1)); [ $i -lt 200 ] || break; sleep 0.05; done
step serving serving
set_mib "$MIB2"
t0=$(date +%s.%N)
step unlock $INFOCTL unlock 0
step second wait_value 50 $INFOCTL 0 tonerlevelC
t1=$(date +%s.%N)
step times echo "$t0 $t1"
kill -TERM $jw; wait $jw
step jw sh -c 'cat /tmp/jw.out; cat /tmp/jw.err >&2'
)sh");
  EXPECT_EQ(s["first"].status, 0) << s["jw"].out << s["jw"].err;
  EXPECT_EQ(s["level"].out, "80\n25\n5\n100\n");
  EXPECT_EQ(s["serving"].status, 0);
  EXPECT_EQ(s["unlock"].status, 0) << s["unlock"].err;
  EXPECT_EQ(s["second"].status, 0);
  EXPECT_NE(s["jw"].out.find("/krStatusAgent \"qa\" 0"), std::string::npos) << s["jw"].out;
  const double latency = Seconds(s["times"].out, 1) - Seconds(s["times"].out, 0);
  std::printf("jobwatch's agent: unlock to new level in infoctl: %.3f s\n", latency);
  EXPECT_LT(latency, 5.0);  // well inside the 20 s period: the post made it read
}

}  // namespace
