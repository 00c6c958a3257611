// SPDX-License-Identifier: Apache-2.0
// The background status cache: a client never waits for a slow read beyond its first wait,
// reads are refreshed after the period, and a changed device URI drops the old device's read.
#include "status_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

kpa::StatusSnapshot Answer(pappl_preason_t reasons) {
  kpa::StatusSnapshot s;
  s.answered = true;
  s.reasons = reasons;
  return s;
}

TEST(StatusCache, ASlowReadNeverHoldsTheCallerAndItsResultComesLater) {
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  std::atomic<int> reads{0};
  kpa::StatusCache cache(
      [&](const std::string &) {
        ++reads;
        gate.wait();
        return Answer(PAPPL_PREASON_MEDIA_EMPTY);
      },
      1h);
  EXPECT_FALSE(cache.Get(1, "socket://a", 0ms));
  EXPECT_FALSE(cache.Get(1, "socket://a", 10ms));  // still reading: no second read queued
  release.set_value();
  std::optional<kpa::StatusSnapshot> s;
  while (!(s = cache.Get(1, "socket://a", 100ms))) {
  }
  EXPECT_EQ(PAPPL_PREASON_MEDIA_EMPTY, s->reasons);
  EXPECT_EQ(1, reads.load());
}

TEST(StatusCache, RefreshesAfterThePeriodAndForgetsAnOldDevice) {
  std::atomic<int> reads{0};
  kpa::StatusCache cache(
      [&](const std::string &uri) {
        ++reads;
        return Answer(uri == "socket://b" ? PAPPL_PREASON_TONER_LOW : PAPPL_PREASON_NONE);
      },
      0ms);
  // With no refresh period every Get starts a read; each one waits for the first.
  std::optional<kpa::StatusSnapshot> s;
  while (!(s = cache.Get(7, "socket://a", 1000ms))) {
  }
  while (reads.load() < 3) cache.Get(7, "socket://a", 0ms);
  // Another device: its own read, never the old device's result.
  while (!(s = cache.Get(7, "socket://b", 1000ms))) {
  }
  EXPECT_EQ(PAPPL_PREASON_TONER_LOW, s->reasons);
}

// With a read callback the cache reads a printer it knows again every period by itself, and
// forgets one the callback no longer finds.
TEST(StatusCache, ReadsAgainWithNobodyAskingUntilThePrinterIsGone) {
  std::atomic<int> reads{0}, applied{0};
  std::atomic<bool> gone{false};
  kpa::StatusCache cache(
      [&](const std::string &) {
        ++reads;
        return Answer(PAPPL_PREASON_NONE);
      },
      1ms,
      [&](int id, const std::string &uri, const kpa::StatusSnapshot &) {
        EXPECT_EQ(3, id);
        EXPECT_EQ("socket://a", uri);
        ++applied;
        return !gone.load();
      });
  while (!cache.Get(3, "socket://a", 1000ms)) {
  }
  while (applied.load() < 5) std::this_thread::yield();  // no Get in between
  gone = true;
  // Forgotten: the next Get finds no read and starts one.
  while (cache.Get(3, "socket://a", 0ms)) std::this_thread::yield();
  EXPECT_GE(reads.load(), 5);
}

}  // namespace
