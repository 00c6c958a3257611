// SPDX-License-Identifier: Apache-2.0
#include "upload_gate.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "state_file.h"

namespace kpa {
namespace {

// Held by one abort or one save at a time. A flag under a plain mutex rather than a
// std::timed_mutex: libstdc++ 12 times its lock with pthread_mutex_clocklock, which GCC 12's
// ThreadSanitizer does not intercept, so the save's unlock looked like an unlock of an
// unlocked mutex (pthread_cond_clockwait, which wait_for uses, it does intercept).
class Gate {
 public:
  void Enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    free_.wait(lock, [this] { return !held_; });
    held_ = true;
  }
  bool EnterWithin(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!free_.wait_for(lock, wait, [this] { return !held_; })) return false;
    held_ = true;
    return true;
  }
  void Leave() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      held_ = false;
    }
    free_.notify_one();
  }

 private:
  std::mutex mutex_;
  std::condition_variable free_;
  bool held_ = false;
};

// Never destroyed: PAPPL's client threads are detached, and one that ends after main returned
// leaves the gate from its thread-local destructor (upload_guard.cpp).
Gate &g_Gate = *new Gate;
std::atomic<bool> g_SavePending{false};
// How long a save waits for an abort to finish before it is left to the timer.
constexpr std::chrono::milliseconds kSaveWait{500};
// A child that found a lock held at its fork is tried again: PAPPL holds its locks briefly.
constexpr int kSaveAttempts = 3;

bool SaveIfGateFree(pappl_system_t *system, const char *file) {
  if (!g_Gate.EnterWithin(kSaveWait)) {
    g_SavePending = true;
    return true;
  }
  g_SavePending = false;
  // In a child: a raster job PAPPL refuses busy takes the same locks as an abort, ungated.
  bool saved = false;
  for (int attempt = 0; attempt < kSaveAttempts && !saved; ++attempt)
    saved = SaveStateInChild(system, file);
  g_Gate.Leave();
  if (!saved) g_SavePending = true;
  return saved;
}

}  // namespace

ssize_t GuardBodyRead(BodyReading *r, ssize_t n, size_t remaining, uint64_t maxBytes) {
  if (r->tooLarge) return -1;
  if (n > 0) {
    r->bytes += static_cast<uint64_t>(n);
    if (r->bytes > maxBytes) {
      r->tooLarge = true;
      errno = EFBIG;
      return -1;
    }
    return n;
  }
  if (n == 0 && remaining > 0) {  // the peer went away inside the body
    errno = EPIPE;
    return -1;
  }
  return n;
}

void EnterAbort() {
  g_Gate.Enter();
}

void LeaveAbort() {
  // PAPPL does not save after an abort: the aborted job's attribute file would stay in the
  // spool until the next change.
  g_SavePending = true;
  g_Gate.Leave();
}

bool SaveStateSafely(pappl_system_t *system, void *data) {
  return SaveIfGateFree(system, static_cast<const char *>(data));
}

bool RetryStateSave(pappl_system_t *system, void *data) {
  if (g_SavePending) SaveIfGateFree(system, static_cast<const char *>(data));
  return true;  // a repeating timer
}

}  // namespace kpa
