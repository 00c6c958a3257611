// SPDX-License-Identifier: Apache-2.0
// jobwatch's pure parts in-process, without root or real waiting: the pacing steps with a
// sleep that returns at once, the watch list fill, and the lock-file rules in a temporary
// directory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "agent.h"
#include "lock.h"
#include "pacing.h"
#include "paths.h"
#include "watch_list.h"

namespace {

using kavren::CycleActions;
using kavren::RfTimerFollower;

// Readings of RfTimer, poll by poll, and what the refresh thread makes of each.
struct PollStep {
  std::int32_t reading;
  double period;  // stored after the poll
  // Stands for three results at once: what Poll returns, whether the rescan callback runs, and
  // whether refreshed is set.
  bool rescans;
};

// The steps are fed in order to one follower, so a reading is judged after those before it.
struct FollowCase {
  const char *name;
  std::vector<PollStep> steps;
};

// A reading of 0 or less stores a period of 1 and rescans on each poll that sees it; a positive
// reading is stored as the period and does not rescan. So 0 then 1 leaves the period at 1 both
// times, and only the first poll rescans.
TEST(JobwatchPacingSteps, RefreshThreadFollowsRfTimer) {
  const std::vector<FollowCase> cases = {
      {"positive at start is taken quietly", {{10, 10, false}, {10, 10, false}}},
      {"0 at start rescans at once", {{0, 1, true}}},
      {"negative counts as 0", {{-3, 1, true}}},
      {"0 keeps rescanning every poll",
       {{5, 5, false}, {0, 1, true}, {0, 1, true}, {0, 1, true}, {3, 3, false}, {3, 3, false}}},
      {"1 after 0 is a change but no rescan", {{0, 1, true}, {1, 1, false}, {0, 1, true}}},
      {"a new positive period is stored", {{4, 4, false}, {7, 7, false}, {2, 2, false}}},
  };
  for (const FollowCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<double> period{5.0};
    std::atomic<int> refreshed{0};
    RfTimerFollower follower;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const PollStep &step = c.steps[i];
      int rescans = 0;
      // Takes the place of the main loop, which clears the flag when it sees a refresh. Without it
      // a 1 from an earlier poll would hide a poll that sets nothing.
      refreshed.store(0);
      EXPECT_EQ(follower.Poll(step.reading, period, refreshed, [&] { ++rescans; }), step.rescans)
          << "poll " << i;
      EXPECT_EQ(period.load(), step.period) << "poll " << i;
      EXPECT_EQ(rescans, step.rescans ? 1 : 0) << "poll " << i;
      EXPECT_EQ(refreshed.load(), step.rescans ? 1 : 0) << "poll " << i;
    }
  }
}

// A main-loop cycle with recorded actions; duringStep runs after wait step n (1-based), as the
// refresh thread would between two steps.
struct CycleRun {
  // steps is the count RunMainCycle returns, sleeps the waits it really asked for, so the two can
  // be checked against each other.
  int queries = 0, rescans = 0, steps = 0;
  std::vector<std::chrono::milliseconds> sleeps;
};

CycleRun RunCycle(std::atomic<double> &period, std::atomic<int> &refreshed,
                  const std::function<void(int)> &duringStep = {}) {
  CycleRun run;
  const CycleActions actions{[&] { ++run.queries; }, [&] { ++run.rescans; },
                             [&](std::chrono::milliseconds d) {
                               // Recorded before duringStep is called, so that the size is already
                               // the 1-based number of this step.
                               run.sleeps.push_back(d);
                               // Calling an empty std::function throws, and the tests that change
                               // nothing pass none.
                               if (duringStep) duringStep(static_cast<int>(run.sleeps.size()));
                             }};
  run.steps = kavren::RunMainCycle(period, refreshed, actions);
  return run;
}

// The step count is four times the period plus one: 2.5 gives 10 + 1 = 11 and 10 gives 41. A
// period below 1 is raised to 1, stored back and waited as 5 steps, with one rescan made by the
// cycle itself.
TEST(JobwatchPacingSteps, MainCycleWaitsThePeriodInQuarterSeconds) {
  struct Case {
    double period;
    int steps;  // one step more than fits: 4 per second + 1
    double periodAfter;
    int rescans;
  };
  for (const Case &c : std::vector<Case>{
           {1, 5, 1, 0},
           {3, 13, 3, 0},
           {10, 41, 10, 0},
           {2.5, 11, 2.5, 0},
           // A period below 1 (RfTimer 0 read before the refresh thread set 1) rescans here.
           {0, 5, 1, 1},
           {0.5, 5, 1, 1},
           {-4, 5, 1, 1}}) {
    SCOPED_TRACE(c.period);
    std::atomic<double> period{c.period};
    std::atomic<int> refreshed{0};
    const CycleRun run = RunCycle(period, refreshed);
    EXPECT_EQ(run.queries, 1);
    EXPECT_EQ(run.steps, c.steps);
    ASSERT_EQ(run.sleeps.size(), static_cast<std::size_t>(c.steps));
    for (auto d : run.sleeps) EXPECT_EQ(d, kavren::kPacingStep);
    EXPECT_EQ(period.load(), c.periodAfter);
    EXPECT_EQ(run.rescans, c.rescans);
    // The cycle's own rescan does not raise the flag; a flag left at 1 would make the next cycle
    // skip its wait.
    EXPECT_EQ(refreshed.load(), 0);
  }
}

// The query still runs once, but none of the 21 steps of a 5 s period is waited. The cycle also
// clears the flag, so one refresh cuts short one wait only.
TEST(JobwatchPacingSteps, RefreshBeforeTheWaitStartsTheNextCycleAtOnce) {
  std::atomic<double> period{5};
  std::atomic<int> refreshed{1};
  const CycleRun run = RunCycle(period, refreshed);
  EXPECT_EQ(run.queries, 1);
  EXPECT_EQ(run.steps, 0);
  EXPECT_EQ(refreshed.load(), 0) << "the refresh is taken";
}

// Either change is made inside step 6 of the 41 that a period of 10 takes, and the wait ends with
// that step. The second part makes the change in step 5 of 5, where the flag has to survive for
// the next cycle.
TEST(JobwatchPacingSteps, ChangeDuringTheWaitEndsItAfterThatStep) {
  struct Case {
    const char *name;
    std::function<void(std::atomic<double> &, std::atomic<int> &)> change;
  };
  const std::vector<Case> cases = {
      {"new period", [](auto &p, auto &) { p.store(3); }},
      {"refresh", [](auto &, auto &r) { r.store(1); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<double> period{10};
    std::atomic<int> refreshed{0};
    const CycleRun run = RunCycle(period, refreshed, [&](int step) {
      if (step == 6) c.change(period, refreshed);
    });
    EXPECT_EQ(run.steps, 6);
    // A refresh that ended the wait is used up here, unlike one that arrives in the last step.
    EXPECT_EQ(refreshed.load(), 0);
  }
  // A change in the last step is not looked at: the period is over anyway.
  std::atomic<double> period{1};
  std::atomic<int> refreshed{0};
  const CycleRun last = RunCycle(period, refreshed, [&](int step) {
    if (step == 5) refreshed.store(1);
  });
  EXPECT_EQ(last.steps, 5);
  EXPECT_EQ(refreshed.load(), 1) << "left for the next cycle, which starts at once";
}

TEST(JobwatchAgentUnits, StateChangesCommandLineAndExecutable) {
  // Per printer: the first unusable try counts, repeats do not, a usable one in between does.
  const struct {
    int index;
    bool usable, changed;
  } steps[] = {{3, false, true},  {3, false, false}, {4, false, true}, {3, true, true},
               {3, true, false},  {3, false, true},  {4, true, true},  {7, true, false},
               {-1, false, true}, {-1, false, true}, {255, true, true}};
  // The function remembers a state per index between calls, so the order of the steps matters.
  // Index 7 starts with a usable try and reports no change, so a printer counts as usable until
  // told otherwise. For -1 and 255, outside the list's 0 to 254, the answer is true each time.
  for (const auto &st : steps)
    EXPECT_EQ(kavren::AgentStateChanged(st.index, st.usable), st.changed)
        << st.index << (st.usable ? " usable" : " unusable");
  // The quotes keep a queue name with a space together as one argument.
  EXPECT_EQ(kavren::AgentCommandLine("/x/agent", "q a", 12), "/x/agent \"q a\" 12");
  kt::TempDir dir("jwagent");
  const std::string script = dir.file("agent");
  kt::WriteFile(script, "#!/bin/sh\n");
  EXPECT_FALSE(kavren::AgentExecutable(script)) << "not executable yet";
  chmod(script.c_str(), 0755);
  EXPECT_TRUE(kavren::AgentExecutable(script));
  // Directories normally carry execute bits too, so testing those bits alone would accept this
  // one.
  EXPECT_FALSE(kavren::AgentExecutable(dir.path())) << "a directory is no agent";
  EXPECT_FALSE(kavren::AgentExecutable(dir.file("absent")));
}

// Shared by the watch list tests, so each fill meets what the one before left behind, as a rescan
// does.
kavren::WatchEntry g_List[kavren::kWatchEntries];

// Indexes count only the kept queues: "other" is unsupported and "lower" fails on case, so qb gets
// 1 and qd gets 3. A name too long is cut and kept here, whereas FillPrinterList skips such a
// queue.
TEST(JobwatchWatchList, KeepsSupportedQueuesInOrderAndCutsLongTexts) {
  using kavren::QueueProduct;
  const std::string longName = std::string(1100, 'n');
  // Set before the fill, as if an agent were running for slot 1. The flag belongs to the slot and
  // not to the queue name in it.
  g_List[1].busy.store(1);
  const std::vector<QueueProduct> queues = {
      {"qa", "(Kavren TX460)", false},     {"other", "(Kavren TX410W)", true},
      {"qb", "(Kavren PB260W)", false},    {"lower", "(kavren tx460)", false},
      {longName, "(Kavren PB260)", false}, {"qd", "(Kavren TX460W)", false},
  };
  const kavren::FillResult r = kavren::FillWatchList(queues, g_List);
  EXPECT_EQ(r.count, 4);
  EXPECT_EQ(r.leftOut, 0);
  EXPECT_EQ(g_List[0].count, 4);
  // The null marks the slot with the cut name, which is compared separately after the loop.
  const char *names[] = {"qa", "qb", nullptr, "qd"};
  const char *products[] = {"(Kavren TX460)", "(Kavren PB260W)", "(Kavren PB260)",
                            "(Kavren TX460W)"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g_List[i].index, i);
    EXPECT_STREQ(g_List[i].product, products[i]);
    if (names[i]) {
      EXPECT_STREQ(g_List[i].name, names[i]);
    }
  }
  EXPECT_EQ(std::string(g_List[2].name), longName.substr(0, 1023));
  EXPECT_EQ(g_List[1].busy.load(), 1) << "busy flags stay across rescans";
  // A shorter rescan leaves no trace of a longer text in a slot.
  EXPECT_EQ(kavren::FillWatchList({{"x", "(Kavren PB260)", false}}, g_List).count, 1);
  EXPECT_STREQ(g_List[0].name, "x");
  EXPECT_EQ(g_List[0].count, 1);
}

TEST(JobwatchWatchList, ListsAt255AndCountsTheRest) {
  std::vector<kavren::QueueProduct> queues;
  for (int i = 0; i < 260; ++i)
    queues.push_back({"q" + std::to_string(i), "(Kavren TX460)", false});
  const kavren::FillResult r = kavren::FillWatchList(queues, g_List);
  EXPECT_EQ(r.count, 255);
  EXPECT_EQ(r.leftOut, 5);
  EXPECT_STREQ(g_List[254].name, "q254");
  // An empty list still has to write its count into entry 0, or the 255 of the fill before would
  // stay there.
  EXPECT_EQ(kavren::FillWatchList({}, g_List).count, 0);
  EXPECT_EQ(g_List[0].count, 0);
}

// Whether another process could take the lock at path now (fcntl locks are per process).
bool OtherProcessGetsLock(const std::string &path) {
  // Probing from this process would prove nothing, as its own lock never conflicts with itself,
  // and closing a second descriptor of the file would drop the lock under test. The child does not
  // inherit the lock, and whatever it takes is released when it exits.
  const pid_t pid = fork();
  if (pid == 0) {
    std::string why;
    // _exit skips the exit handlers and stdio buffers copied from the test process. Status 1 is a
    // failure without a reason text, 2 one with a reason; the caller treats both as not getting
    // the lock.
    _exit(kavren::OpenLockFile(path.c_str(), &why) >= 0 ? 0 : why.empty() ? 1 : 2);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(JobwatchLockFile, CreatesA0666FileAndHoldsItsLock) {
  kt::TempDir dir("jwlock");
  const std::string path = dir.file("lock");
  // With this umask a plain open with mode 0666 would create a 0600 file.
  const mode_t old = umask(077);
  std::string why = "unset";
  const int fd = kavren::OpenLockFile(path.c_str(), &why);
  // Restored before the first ASSERT, which returns from the test when it fails and would leave
  // 077 set for later tests.
  umask(old);
  ASSERT_GE(fd, 0) << why;
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0666u) << "the umask must not narrow the lock file";
  // Close-on-exec keeps the descriptor out of programs that are started while the lock is held.
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_FALSE(OtherProcessGetsLock(path)) << "held while the descriptor is open";
  close(fd);
  EXPECT_TRUE(OtherProcessGetsLock(path)) << "released with the descriptor";
}

TEST(JobwatchLockFile, RefusesAnythingButARegularFileAndKeepsAnExistingMode) {
  kt::TempDir dir("jwlock");
  const std::string victim = dir.file("victim");
  kt::WriteFile(victim, "keep");
  chmod(victim.c_str(), 0600);
  struct Case {
    const char *name;
    std::function<void(const std::string &)> make;
  };
  const std::vector<Case> cases = {
      {"dangling symlink",
       [&](const std::string &p) { symlink(dir.file("absent").c_str(), p.c_str()); }},
      {"symlink to a file", [&](const std::string &p) { symlink(victim.c_str(), p.c_str()); }},
      {"directory", [](const std::string &p) { mkdir(p.c_str(), 0755); }},
      {"fifo", [](const std::string &p) { mkfifo(p.c_str(), 0666); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The loop variable must stay a reference: its address minus the start of the vector is the
    // case number, giving lock-0 to lock-3, a fresh path for each case.
    const std::string path = dir.file(std::string("lock-") + std::to_string(&c - cases.data()));
    c.make(path);
    std::string why;
    EXPECT_EQ(kavren::OpenLockFile(path.c_str(), &why), -1);
    // The reason has to open with the path, as in "<path>: ...".
    EXPECT_EQ(why.rfind(path + ": ", 0), 0u) << why;
  }
  EXPECT_EQ(access(dir.file("absent").c_str(), F_OK), -1) << "no file made through a symlink";
  struct stat st;
  ASSERT_EQ(stat(victim.c_str(), &st), 0);
  // A mode of 0666 here would mean that the lock file's chmod had followed the symlink.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // An existing regular file (e.g. one planted there) is locked but its mode is left alone.
  const std::string planted = dir.file("planted");
  kt::WriteFile(planted, "");
  chmod(planted.c_str(), 0640);
  std::string why;
  const int fd = kavren::OpenLockFile(planted.c_str(), &why);
  ASSERT_GE(fd, 0) << why;
  ASSERT_EQ(stat(planted.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  close(fd);
}

}  // namespace
