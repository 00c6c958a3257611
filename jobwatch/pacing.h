// SPDX-License-Identifier: Apache-2.0
// The pacing of jobwatch, apart from its threads, the clock and CUPS: how the refresh thread
// follows RfTimer, and one cycle of the main loop. The loops in watcher.cpp run these steps
// with the real clock; tests run them with a sleep that returns at once.
#ifndef JOBWATCH_PACING_H
#define JOBWATCH_PACING_H

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>

namespace kavren {

// Poll period of the refresh thread and the wait step of the main loop.
inline constexpr std::chrono::milliseconds kPacingStep{250};

// The refresh thread's view of RfTimer between polls.
class RfTimerFollower {
 public:
  // One poll that read v: stores v as the period; a change (the first poll counts as one) to
  // 0 or less sets the period to 1, rescans and sets refreshed to 1. Returns whether it
  // rescanned. While RfTimer stays at 0 or less every poll rescans (the period 1 noted as the
  // last value differs from it).
  bool Poll(std::int32_t v, std::atomic<double> &period, std::atomic<int> &refreshed,
            const std::function<void()> &rescan);

 private:
  bool first_ = true;
  std::int32_t previous_ = 0;
};

// What one main-loop cycle does besides pacing.
struct CycleActions {
  std::function<void()> startQueries;                    // StartQueryCycle
  std::function<void()> rescan;                          // findSupported
  std::function<void(std::chrono::milliseconds)> sleep;  // one wait step
};

// One cycle of the main loop: starts the queries; a period below 1 becomes 1 with a rescan;
// a pending refresh (refreshed 1) is taken and the next cycle starts at once; otherwise waits
// the period in 250 ms steps (one step more than fits) and ends early when the period changes
// or a refresh comes in, which it takes. Returns the number of wait steps.
int RunMainCycle(std::atomic<double> &period, std::atomic<int> &refreshed,
                 const CycleActions &actions);

}  // namespace kavren

#endif
