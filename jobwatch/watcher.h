// SPDX-License-Identifier: Apache-2.0
// The refresh thread, the query threads and the main loop of jobwatch.
#ifndef JOBWATCH_WATCHER_H
#define JOBWATCH_WATCHER_H

#include <atomic>

namespace kavren {

// Period of the query cycles in seconds, from RfTimer; shared by the main loop and refrash.
extern std::atomic<double> g_Period;
// Set to 1 by refrash after a rescan; reset by the main loop.
extern std::atomic<int> reflesed;

// Refresh thread: polls RfTimer of the printer table every 250 ms and rescans while it is 0
// or less. Ends at once when the table cannot be opened or attached.
void *refrash(void *);

// Query cycle: starts a detached query thread for every listed printer without a running agent.
void StartQueryCycle();

// The main loop; never returns.
[[noreturn]] void MainLoop();

}  // namespace kavren

#endif
