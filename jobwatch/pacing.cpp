// SPDX-License-Identifier: Apache-2.0
#include "pacing.h"

namespace kavren {

bool RfTimerFollower::Poll(std::int32_t v, std::atomic<double> &period, std::atomic<int> &refreshed,
                           const std::function<void()> &rescan) {
  period.store(v);
  if (!first_ && v == previous_) return false;
  first_ = false;
  if (v > 0) {
    previous_ = v;
    return false;
  }
  period.store(1.0);
  rescan();
  refreshed.store(1);
  previous_ = 1;
  return true;
}

int RunMainCycle(std::atomic<double> &period, std::atomic<int> &refreshed,
                 const CycleActions &actions) {
  actions.startQueries();
  double x = period.load();
  if (x < 1.0) {
    period.store(1.0);
    actions.rescan();
    x = 1.0;
  }
  if (refreshed.load() == 1) {
    refreshed.store(0);
    return 0;
  }
  int steps = 0;
  for (double t = x;;) {
    t -= 0.25;
    actions.sleep(kPacingStep);
    ++steps;
    if (t < 0) break;
    if (period.load() != x || refreshed.load() == 1) {
      refreshed.store(0);
      break;
    }
  }
  return steps;
}

}  // namespace kavren
