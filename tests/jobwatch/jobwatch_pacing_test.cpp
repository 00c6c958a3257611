// SPDX-License-Identifier: Apache-2.0
// jobwatch following RfTimer against a private cupsd, with a fake agent that logs its
// arguments and its start and end times. The order and count of the runs are checked, not
// their times; the cadence is printed.
#include <gtest/gtest.h>

#include <iostream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "paths.h"
#include "scenario.h"

namespace {

// The fake agent: logs start and end; runs as long as /tmp/delay.QUEUE says (default 0.3 s),
// or, when /tmp/outlast.QUEUE names another queue, until that queue's agent has started twice
// since this one started (at most 30 s).
const char *kAgentSetup = R"sh(
cat > /tmp/agent <<'EOA'
#!/bin/sh
echo "start $1 $2 $(date +%s.%N)" >> /tmp/agent.log
if [ -e "/tmp/outlast.$1" ]; then
  other=$(cat "/tmp/outlast.$1")
  starts() { grep -c "^start $other " /tmp/agent.log; }
  before=$(starts); i=0
  while [ $(($(starts) - before)) -lt 2 ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done
else
  sleep "$(cat /tmp/delay.$1 2>/dev/null || echo 0.3)"
fi
echo "end $1 $2 $(date +%s.%N)" >> /tmp/agent.log
EOA
chmod 755 /tmp/agent
: > /tmp/agent.log
mark() { echo "mark $1 x $(date +%s.%N)" >> /tmp/agent.log; }
cups_up
add_queue qa '(Kavren TX460)'
add_queue qb '(Kavren PB260W)'
add_queue qc '(Kavren TX410W)'
)sh";

const char *kStopAndCollect = R"sh(
kill -TERM $jw; wait $jw; r=$?
step jobwatch sh -c "cat /tmp/jw.out; cat /tmp/jw.err >&2; exit $r"
step log cat /tmp/agent.log
)sh";

struct AgentRun {
  double start = 0, end = -1;  // end -1: still running when the log was read
  std::string index;
};

struct AgentLog {
  std::map<std::string, std::vector<AgentRun>> runs;  // by queue name
  std::map<std::string, double> marks;
};

AgentLog ParseLog(const std::string &text) {
  AgentLog log;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream f(line);
    std::string kind, name, index;
    double t = 0;
    f >> kind >> name >> index >> t;
    if (kind == "mark") {
      log.marks[name] = t;
    } else if (kind == "start") {
      log.runs[name].push_back({t, -1, index});
    } else if (kind == "end") {
      for (AgentRun &r : log.runs[name])
        if (r.end < 0) {
          r.end = t;
          break;
        }
    }
  }
  return log;
}

// Checks that no two agents of one printer overlap: each start follows the previous end.
void ExpectNoOverlap(const AgentLog &log) {
  for (const auto &[name, runs] : log.runs)
    for (std::size_t i = 1; i < runs.size(); ++i) {
      ASSERT_GE(runs[i - 1].end, 0) << name << " run " << i - 1 << " never ended";
      EXPECT_GE(runs[i].start, runs[i - 1].end) << name << " run " << i << " overlaps";
    }
}

int StartsBetween(const std::vector<AgentRun> &runs, double from, double to) {
  int n = 0;
  for (const AgentRun &r : runs) n += r.start >= from && r.start < to;
  return n;
}

// RfTimer's values in turn, each followed by the agent runs it must bring: the order and count
// of the runs are checked, not their cadence (that is the pacing steps' unit test), and a wait
// gives up only after 30 s, which only a hang takes.
TEST(JobwatchPacing, FollowsRfTimerAndRunsOneAgentPerPrinter) {
  KT_REQUIRE_ROOT();
  const kit::Scenario s = kit::RunScenario(std::string(kAgentSetup) + R"sh(
starts_since() {  # starts_since MARK QUEUE: the agents of QUEUE started after MARK
  sed -n "/^mark $1 /,\$p" /tmp/agent.log | grep -c "^start $2 "
}
wait_starts() {  # wait_starts MARK N: until qa and qb have had N agents since MARK
  i=0; until [ "$(starts_since $1 qa)" -ge $2 ] && [ "$(starts_since $1 qb)" -ge $2 ]; do
    i=$((i+1)); [ $i -lt 300 ] || break; sleep 0.1; done
}
$INFOCTL RfTimer 10
KAVREN_STATUS_AGENT=/tmp/agent $JOBWATCH >/tmp/jw.out 2>/tmp/jw.err & jw=$!
sleep 1.5
mark rf0; $INFOCTL RfTimer 0
wait_starts rf0 3
mark rf1; $INFOCTL RfTimer 1
wait_starts rf1 2
$INFOCTL RfTimer 1000; mark long
sleep 8
mark rf2; $INFOCTL RfTimer 2
wait_starts rf2 1
)sh" + kStopAndCollect);
  ASSERT_EQ(s["jobwatch"].status, 0) << s["jobwatch"].err << s.process.err;
  const AgentLog log = ParseLog(s["log"].out);
  ASSERT_EQ(log.runs.count("qc"), 0u) << "an unsupported queue gets no agent";
  ASSERT_EQ(log.runs.count("qa"), 1u) << s["log"].out;
  ASSERT_EQ(log.runs.count("qb"), 1u) << s["log"].out;
  ExpectNoOverlap(log);
  const double rf0 = log.marks.at("rf0"), rf1 = log.marks.at("rf1"),
               longPeriod = log.marks.at("long"), rf2 = log.marks.at("rf2"),
               end = std::numeric_limits<double>::max();
  for (const char *q : {"qa", "qb"}) {
    SCOPED_TRACE(q);
    const std::vector<AgentRun> &runs = log.runs.at(q);
    EXPECT_EQ(runs.front().index, q == std::string("qa") ? "0" : "1");
    EXPECT_EQ(StartsBetween(runs, 0, rf0), 0) << "RfTimer 10 on an unscanned store";
    EXPECT_GE(StartsBetween(runs, rf0, rf1), 3) << "RfTimer 0 rescans again and again\n"
                                                << s["log"].out;
    EXPECT_GE(StartsBetween(runs, rf1, longPeriod), 2) << "RfTimer 1 repeats the cycle\n"
                                                       << s["log"].out;
    // RfTimer 1000 waits 1000 s after the cycle its change ends. Besides that cycle's agent,
    // one started just before the change and one of a cycle that ended while the change was
    // read may start in the window; a period left at 1 would start 6 in its 8 s.
    EXPECT_LE(StartsBetween(runs, longPeriod, rf2), 3) << "RfTimer 1000\n" << s["log"].out;
    EXPECT_GE(StartsBetween(runs, rf2, end), 1) << "RfTimer 2 ends the long wait\n" << s["log"].out;
    std::cout << "[jobwatch] " << q
              << " agents with RfTimer 0, 1, 1000, 2: " << StartsBetween(runs, rf0, rf1) << ", "
              << StartsBetween(runs, rf1, longPeriod) << ", "
              << StartsBetween(runs, longPeriod, rf2) << ", " << StartsBetween(runs, rf2, end)
              << "\n";
  }
  const std::string &out = s["jobwatch"].out;
  EXPECT_NE(out.find("/tmp/agent \"qa\" 0/tmp/agent \"qb\" 1"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 13), "CancelJob () ");
}

TEST(JobwatchPacing, LongAgentKeepsItsPrinterBusyWhileOthersCycle) {
  KT_REQUIRE_ROOT();
  // qa's agent runs until qb's has started twice: only if jobwatch keeps cycling the other
  // printers while one agent runs does it end before its 30 s. The order of the runs is
  // checked, not their times.
  const kit::Scenario s = kit::RunScenario(std::string(kAgentSetup) + R"sh(
echo qb > /tmp/outlast.qa
echo 0.2 > /tmp/delay.qb
wait_log() {  # wait_log PATTERN: up to 30 s for a line of the agent log
  i=0; until grep -q "$1" /tmp/agent.log; do i=$((i+1)); [ $i -lt 300 ] || break; sleep 0.1; done
}
KAVREN_STATUS_AGENT=/tmp/agent $JOBWATCH >/tmp/jw.out 2>/tmp/jw.err & jw=$!
wait_log "^start qa "
mark rf1; $INFOCTL RfTimer 1
wait_log "^end qa "
)sh" + kStopAndCollect);
  ASSERT_EQ(s["jobwatch"].status, 0) << s["jobwatch"].err << s.process.err;
  const AgentLog log = ParseLog(s["log"].out);
  ASSERT_EQ(log.runs.count("qa"), 1u) << s["log"].out;
  ASSERT_EQ(log.runs.count("qb"), 1u) << s["log"].out;
  ExpectNoOverlap(log);
  const std::vector<AgentRun> &qa = log.runs.at("qa"), &qb = log.runs.at("qb");
  // A fresh store has RfTimer 0: the list is scanned at start, before RfTimer is ever set.
  EXPECT_LT(qa.front().start, log.marks.at("rf1")) << s["log"].out;
  ASSERT_GE(qa.front().end, 0) << s["log"].out;
  EXPECT_LE(qa.size(), 2u) << s["log"].out;
  const int qbDuring = StartsBetween(qb, qa.front().start, qa.front().end);
  std::cout << "[jobwatch] qb agents while qa's agent ran: " << qbDuring << "\n";
  EXPECT_GE(qbDuring, 2) << s["log"].out;
}

}  // namespace

namespace {

// Without an agent program jobwatch says so once per printer and keeps polling quietly;
// once the agent is there it is started, and when it goes away again that is said again.
TEST(JobwatchAgent, MissingAgentIsReportedOncePerPrinterAndChange) {
  KT_REQUIRE_ROOT();
  const kit::Scenario s = kit::RunScenario(std::string(kAgentSetup) + R"sh(
rm -f /tmp/agent.at
: > /tmp/jw.err  # there before the first count, whenever the background shell opens it
lines() { grep -c "no status agent" /tmp/jw.err; }
until_lines() {  # until_lines N: wait up to 30 s for N report lines
  i=0; while [ "$(lines)" -lt "$1" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done
}
$INFOCTL RfTimer 0
KAVREN_STATUS_AGENT=/tmp/agent.at $JOBWATCH >/tmp/jw.out 2>>/tmp/jw.err & jw=$!
until_lines 2
step first lines
sleep 1.5   # six rescans and query cycles while RfTimer is 0
step quiet lines
# Renamed into place: jobwatch never finds a half-copied or still open agent.
cp /tmp/agent /tmp/agent.new && mv /tmp/agent.new /tmp/agent.at
i=0; until grep -q "start qb" /tmp/agent.log && grep -q "start qa" /tmp/agent.log; do
  sleep 0.1; i=$((i+1)); [ $i -lt 300 ] || break; done
rm /tmp/agent.at
until_lines 4
sleep 1
step again lines
)sh" + kStopAndCollect);
  ASSERT_EQ(s["jobwatch"].status, 0) << s["jobwatch"].err << s.process.err;
  EXPECT_EQ(s["first"].out, "2\n") << s["jobwatch"].err;
  EXPECT_EQ(s["quiet"].out, "2\n") << s["jobwatch"].err;
  EXPECT_EQ(s["again"].out, "4\n") << s["jobwatch"].err;
  const std::string &err = s["jobwatch"].err;
  for (const char *q : {"qa", "qb"}) {
    const std::string line = std::string("[jobwatch] no status agent for \"") + q +
                             "\": /tmp/agent.at is missing or not executable\n";
    std::size_t first = err.find(line);
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_NE(err.find(line, first + 1), std::string::npos) << err;
  }
  EXPECT_NE(s["log"].out.find("start qa 0"), std::string::npos) << s["log"].out;
}

// The unit's own first steps on a new store: its ExecStartPost line, run right after jobwatch
// starts as systemd does, makes jobwatch scan the queues and start the agents, which RfTimer
// 10 alone never does.
TEST(JobwatchPacing, TheUnitsStartStepsStartTheAgents) {
  KT_REQUIRE_ROOT();
  std::string post;
  std::istringstream unit(kt::ReadFile(kt::BuildDir() + "/jobwatch/jobwatch.service"));
  for (std::string line; std::getline(unit, line);)
    if (line.rfind("ExecStartPost=", 0) == 0) post = line.substr(14);
  ASSERT_NE(post, "") << "no ExecStartPost in the unit";
  for (std::size_t at; (at = post.find("/infoctl ")) != std::string::npos;) {
    std::size_t from = post.rfind(' ', at);
    from = from == std::string::npos ? 0 : from + 1;
    if (post[from] == '\'') ++from;
    post.replace(from, at + 8 - from, "$INFOCTL");
  }
  const kit::Scenario s = kit::RunScenario(std::string(kAgentSetup) + R"sh(
KAVREN_STATUS_AGENT=/tmp/agent $JOBWATCH >/tmp/jw.out 2>/tmp/jw.err & jw=$!
)sh" + post + R"sh(
i=0; until grep -q "^end qb" /tmp/agent.log || [ $i -ge 300 ]; do i=$((i+1)); sleep 0.1; done
step period $INFOCTL printRfTimer
)sh" + kStopAndCollect);
  ASSERT_EQ(s["jobwatch"].status, 0) << s["jobwatch"].err << s.process.err;
  const AgentLog log = ParseLog(s["log"].out);
  EXPECT_EQ(log.runs.count("qa"), 1u) << post << "\n" << s["log"].out;
  EXPECT_EQ(log.runs.count("qb"), 1u) << post << "\n" << s["log"].out;
  EXPECT_EQ(s["period"].out, "10");
}

TEST(JobwatchAgent, HelpInsteadOfTheDaemon) {
  for (const char *flag : {"--help", "-h"}) {
    kt::ProcessOptions opt;
    opt.argv = {kt::BuildDir() + "/jobwatch/jobwatch", flag};
    kt::ProcessResult r = kt::RunProcess(opt);
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.out.rfind("usage: jobwatch\n", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
  kt::ProcessOptions opt;
  opt.argv = {kt::BuildDir() + "/jobwatch/jobwatch", "now"};
  kt::ProcessResult r = kt::RunProcess(opt);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.rfind("usage: jobwatch\n", 0), 0u) << r.err;
}

}  // namespace
