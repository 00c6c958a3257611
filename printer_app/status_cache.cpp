// SPDX-License-Identifier: Apache-2.0
#include "status_cache.h"

namespace kpa {

StatusCache::StatusCache(StatusReadFn read, std::chrono::milliseconds refresh,
                         StatusReadDoneFn done)
    : read_(std::move(read)), done_fn_(std::move(done)), refresh_(refresh) {}

StatusCache::~StatusCache() {
  {
    // Set under the mutex so that Run cannot miss it between testing stop_ and going to sleep.
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  done_.notify_all();
  if (worker_.joinable()) worker_.join();
}

std::optional<StatusSnapshot> StatusCache::Get(int printerId, const std::string &deviceUri,
                                               std::chrono::milliseconds firstWait) {
  std::unique_lock<std::mutex> lock(mutex_);
  Entry &e = entries_[printerId];
  if (e.uri != deviceUri) {
    // Another device: what was read from the old one no longer applies.
    e.uri = deviceUri;
    e.last.reset();
  }
  // queued keeps a printer in the queue at most once. An outdated read is still returned below
  // while the new one is made.
  if (!e.queued && !stop_ && (!e.last || Clock::now() - e.readAt >= refresh_)) {
    e.queued = true;
    queue_.push_back(printerId);
    if (!worker_.joinable()) worker_ = std::thread(&StatusCache::Run, this);
    wake_.notify_one();
  }
  // A read that the printer did not answer also fills last, so it ends this wait too.
  if (!e.last && firstWait.count() > 0) {
    done_.wait_for(lock, firstWait, [&] {
      const Entry &now = entries_[printerId];
      return stop_ || now.uri != deviceUri || now.last.has_value();
    });
  }
  // Looked up again because Run may have erased the entry while the wait had released the mutex.
  const Entry &now = entries_[printerId];
  if (now.uri != deviceUri) return std::nullopt;
  return now.last;
}

// Call with mutex_ held. With a refresh of 30 s, reads at 0 s and 10 s and now at 35 s, the first
// printer is queued and 40 s is returned. Printers without a first read are left to Get.
std::optional<StatusCache::Clock::time_point> StatusCache::QueueDue(Clock::time_point now) {
  std::optional<Clock::time_point> next;
  for (auto &[id, e] : entries_) {
    if (e.queued || !e.last) continue;
    const Clock::time_point due = e.readAt + refresh_;
    if (due <= now) {
      e.queued = true;
      queue_.push_back(id);
    } else if (!next || due < *next) {
      next = due;
    }
  }
  return next;
}

void StatusCache::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (done_fn_) {
      // Nothing asked for: sleep until the next printer's period has passed.
      while (!stop_ && queue_.empty()) {
        const std::optional<Clock::time_point> next = QueueDue(Clock::now());
        if (!queue_.empty()) break;
        if (next)
          wake_.wait_until(lock, *next);
        else
          wake_.wait(lock);
      }
    } else {
      wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    }
    if (stop_) return;
    const int id = queue_.front();
    queue_.pop_front();
    // Copied because the read and the callback run unlocked: Get can go on answering during a slow
    // read, and may change the URI meanwhile.
    const std::string uri = entries_[id].uri;
    lock.unlock();
    StatusSnapshot s = read_(uri);
    const bool known = !done_fn_ || done_fn_(id, uri, s);
    lock.lock();
    Entry &e = entries_[id];
    e.queued = false;
    if (!known) {
      // Stops the periodic reads of this printer; a later Get would start it afresh.
      entries_.erase(id);
    } else if (e.uri == uri) {
      e.last = std::move(s);
      // The period counts from the end of a read, so slow reads do not follow each other without a
      // pause.
      e.readAt = Clock::now();
    } else if (!stop_) {
      // The URI changed while it was read: read the new one.
      e.queued = true;
      queue_.push_back(id);
    }
    done_.notify_all();
  }
}

}  // namespace kpa
