// SPDX-License-Identifier: Apache-2.0
// jobwatch's single instance, its lock file and its signals, in a private /tmp.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "paths.h"
#include "scenario.h"

namespace {

// Drives real jobwatch processes through shell scenarios and checks what can be seen from outside:
// exit status, output and the state of the lock file. One test takes three instances in turn
// through SIGTERM, SIGSEGV and SIGABRT; the other puts something other than a regular file at the
// lock path before each start. Both need root, and both expect the message below from a start that
// is turned away.
constexpr const char *kRunning = "Process already running!\n";

// "\n[jobwatch] " + asctime text ("Thu Dec 18 11:02:00 2025\n") + " crashed!!\n".
bool IsCrashLine(const std::string &err) {
  const std::string head = "\n[jobwatch] ", tail = " crashed!!\n";
  // 25 is the length of asctime's text with its newline. Checking the whole size first keeps the
  // offsets used below inside the string.
  if (err.size() != head.size() + 25 + tail.size()) return false;
  if (err.compare(0, head.size(), head) != 0) return false;
  if (err.compare(err.size() - tail.size(), tail.size(), tail) != 0) return false;
  const std::string when = err.substr(head.size(), 25);
  // asctime pads a one-digit day with a space, as in "Dec  8", so that place takes either.
  const char *shape = "aaa aaa #d dd:dd:dd dddd\n";  // a letter, d digit, # digit or space
  for (std::size_t i = 0; i < 25; ++i) {
    const unsigned char c = when[i];
    const char k = shape[i];
    if ((k == 'a' && !std::isalpha(c)) || (k == 'd' && !std::isdigit(c)) ||
        (k == '#' && !std::isdigit(c) && c != ' ') || (k != 'a' && k != 'd' && k != '#' && c != k))
      return false;
  }
  return true;
}

TEST(JobwatchInstance, SecondStartRefusedTermCleansUpCrashKeepsTheFile) {
  KT_REQUIRE_ROOT();
  // exec makes $p1 the pid of jobwatch itself and not of the subshell, so the signal and the wait
  // reach it. The third start sleeps instead of calling wait_file, because the lock file left by
  // the crash is already there.
  const kit::Scenario s = kit::RunScenario(R"sh(
L=/tmp/KRStatusServicePlus.lock
(umask 077; exec $JOBWATCH >/tmp/jw1.out 2>/tmp/jw1.err) & p1=$!
wait_file $L
step mode stat -c %a $L
step second $JOBWATCH
kill -TERM $p1; wait $p1; r1=$?
step first sh -c "cat /tmp/jw1.out; cat /tmp/jw1.err >&2; exit $r1"
step gone test ! -e $L
$JOBWATCH >/tmp/jw2.out 2>/tmp/jw2.err & p2=$!
wait_file $L
kill -SEGV $p2; wait $p2; r2=$?
step crash sh -c "cat /tmp/jw2.err >&2; exit $r2"
step kept test -e $L
$JOBWATCH >/tmp/jw3.out 2>/tmp/jw3.err & p3=$!
sleep 0.5
step third kill -0 $p3
kill -ABRT $p3; wait $p3; r3=$?
step abort sh -c "cat /tmp/jw3.err >&2; exit $r3"
)sh");
  EXPECT_EQ(s["mode"].out, "666\n") << "the lock file is 0666 whatever the umask";
  EXPECT_EQ(s["second"].status, 1);
  EXPECT_EQ(s["second"].err, kRunning);
  EXPECT_EQ(s["first"].status, 0);
  EXPECT_EQ(s["first"].out, "CancelJob () ");
  EXPECT_EQ(s["first"].err, "");
  EXPECT_EQ(s["gone"].status, 0) << "SIGTERM removes the lock file";
  // A crash leaves the file but releases the lock, so a new instance starts.
  EXPECT_EQ(s["crash"].status, 0);
  EXPECT_TRUE(IsCrashLine(s["crash"].err)) << s["crash"].err;
  EXPECT_EQ(s["kept"].status, 0);
  EXPECT_EQ(s["third"].status, 0) << "a new instance must start after a crash";
  EXPECT_EQ(s["abort"].status, 0);
  EXPECT_TRUE(IsCrashLine(s["abort"].err)) << s["abort"].err;
}

TEST(JobwatchLock, RefusesAnythingButARegularFileAtTheLockPath) {
  KT_REQUIRE_ROOT();
  // timeout exits with 124 if jobwatch keeps running or blocks on the fifo, so a status of 1 shows
  // that it gave up by itself.
  const kit::Scenario s = kit::RunScenario(R"sh(
L=/tmp/KRStatusServicePlus.lock
ln -s /tmp/absent $L
step dangling timeout 5 $JOBWATCH
step absent test ! -e /tmp/absent
rm $L; echo keep > /tmp/victim; chmod 600 /tmp/victim; ln -s /tmp/victim $L
step link timeout 5 $JOBWATCH
step victim stat -c %a /tmp/victim
rm $L; mkdir $L
step dir timeout 5 $JOBWATCH
rmdir $L; mkfifo $L
step fifo timeout 5 $JOBWATCH
)sh");
  for (const char *tag : {"dangling", "link", "dir", "fifo"}) {
    EXPECT_EQ(s[tag].status, 1) << tag;
    EXPECT_EQ(s[tag].err.rfind("[jobwatch] get_lock() refused /tmp/KRStatusServicePlus.lock", 0),
              0u)
        << tag << ": " << s[tag].err;
    // The refusal is followed, at the end, by the same 25-byte line that a second instance prints.
    const std::string &err = s[tag].err;
    EXPECT_TRUE(err.size() >= 25 && err.compare(err.size() - 25, 25, kRunning) == 0) << err;
  }
  EXPECT_EQ(s["absent"].status, 0) << "a symlink must not make jobwatch create its target";
  EXPECT_EQ(s["victim"].out, "600\n") << "a symlink target's mode must stay";
}

}  // namespace
