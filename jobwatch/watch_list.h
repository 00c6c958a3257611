// SPDX-License-Identifier: Apache-2.0
// jobwatch's own list of the supported printers (`our`) and its rescan (`findSupported`).
#ifndef JOBWATCH_WATCH_LIST_H
#define JOBWATCH_WATCH_LIST_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "queues.h"

namespace kavren {

inline constexpr int kWatchEntries = 255;
inline constexpr std::size_t kWatchText = 1024;

struct WatchEntry {
  std::int32_t count;              // entries in the list (entry 0 only)
  std::int32_t index;              // position of the entry, passed to the agent
  std::atomic<std::int32_t> busy;  // 1 while an agent runs for this slot
  char name[kWatchText];           // queue name, at most 1023 characters
  char product[kWatchText];        // PPD "Product" value, at most 1023 characters
};
static_assert(sizeof(WatchEntry) == 2060);
static_assert(std::atomic<std::int32_t>::is_always_lock_free);

// The printer list; count, index, name and product are guarded by g_ListMutex, the busy flags
// are atomics owned by their slots and kept across rescans.
extern WatchEntry our[kWatchEntries];
// Guards count, index, name and product of `our`.
extern std::mutex g_ListMutex;

struct FillResult {
  int count;    // entries written
  int leftOut;  // supported queues beyond the 255th
};

// Rewrites count, index, name and product of list from the supported queues, in their order;
// texts are cut to 1023 characters; busy flags are not touched. Caller holds g_ListMutex.
FillResult FillWatchList(const std::vector<QueueProduct> &queues, WatchEntry *list);

// Rescans the CUPS destinations into `our`. Rescans never overlap; the list is rewritten under
// g_ListMutex. Reports left-out queues on standard error. Returns the new count.
int findSupported();

// One agent run to start: the slot and a copy of its queue name.
struct QueryJob {
  int index;
  std::string name;
};

}  // namespace kavren

#endif
