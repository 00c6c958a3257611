// SPDX-License-Identifier: Apache-2.0
#include "watch_list.h"

#include <cstdio>
#include <cstring>

namespace kavren {

WatchEntry our[kWatchEntries];
std::mutex g_ListMutex;

namespace {

// Serialises whole rescans (CUPS queries included) against each other.
std::mutex g_RescanMutex;

void SetText(char (&field)[kWatchText], const std::string &text) {
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), text.size() < kWatchText - 1 ? text.size() : kWatchText - 1);
}

}  // namespace

FillResult FillWatchList(const std::vector<QueueProduct> &queues, WatchEntry *list) {
  FillResult result{0, 0};
  for (const QueueProduct &q : queues) {
    if (!IsSupportedProduct(q.product)) continue;
    if (result.count == kWatchEntries) {
      ++result.leftOut;
      continue;
    }
    WatchEntry &e = list[result.count];
    e.index = result.count;
    SetText(e.name, q.name);
    SetText(e.product, q.product);
    ++result.count;
  }
  list[0].count = result.count;
  return result;
}

int findSupported() {
  std::lock_guard<std::mutex> rescan(g_RescanMutex);
  const std::vector<QueueProduct> queues = ScanSupportedQueues();
  FillResult result;
  {
    std::lock_guard<std::mutex> list(g_ListMutex);
    result = FillWatchList(queues, our);
  }
  if (result.leftOut > 0)
    std::fprintf(stderr, "[jobwatch] findSupported() list full: %d supported queue(s) left out\n",
                 result.leftOut);
  return result.count;
}

}  // namespace kavren
