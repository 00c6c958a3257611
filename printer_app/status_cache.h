// SPDX-License-Identifier: Apache-2.0
// The last status read of each printer, refreshed in the background: PAPPL asks for a printer's
// status from the thread of the client that wants it, and a read of a printer that does not
// answer takes seconds. The cache answers at once with the last read and starts the next one on
// its own thread when the last is older than the refresh period. With a read callback it also
// reads every printer it knows again once per period by itself, with no client asking, and
// hands each read to the callback, so that what the printer shows follows the printer while
// nobody looks (a driverless CUPS queue only looks while it prints).
#ifndef PRINTER_APP_STATUS_CACHE_H
#define PRINTER_APP_STATUS_CACHE_H

#include <pappl/pappl.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kpa {

// What one read of a printer gave.
struct StatusSnapshot {
  bool answered = false;                 // false: the printer did not answer, nothing is known
  std::vector<pappl_supply_t> supplies;  // when answered
  pappl_preason_t reasons = PAPPL_PREASON_NONE;
};

// Reads the printer of a device URI; may block for a bounded time.
using StatusReadFn = std::function<StatusSnapshot(const std::string &deviceUri)>;
// Called on the cache's thread after each read with the printer's id, device URI and the read;
// false when the printer is gone, which the cache then forgets.
using StatusReadDoneFn =
    std::function<bool(int printerId, const std::string &deviceUri, const StatusSnapshot &)>;

class StatusCache {
 public:
  StatusCache(StatusReadFn read, std::chrono::milliseconds refresh,
              StatusReadDoneFn done = nullptr);
  // Waits for a read under way to end (reads are bounded in time).
  ~StatusCache();
  StatusCache(const StatusCache &) = delete;
  StatusCache &operator=(const StatusCache &) = delete;

  // The last read of the printer's device, or nothing before a first read ended. Starts a
  // read when there is none yet, the last one is older than the refresh period or the device
  // URI changed; waits up to firstWait for a first read.
  std::optional<StatusSnapshot> Get(int printerId, const std::string &deviceUri,
                                    std::chrono::milliseconds firstWait);

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    std::string uri;
    std::optional<StatusSnapshot> last;
    Clock::time_point readAt;
    bool queued = false;
  };
  void Run();
  // Queues the printers whose last read is a period old; the time the next one will be.
  std::optional<Clock::time_point> QueueDue(Clock::time_point now);

  StatusReadFn read_;
  StatusReadDoneFn done_fn_;
  std::chrono::milliseconds refresh_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::map<int, Entry> entries_;
  std::deque<int> queue_;
  bool stop_ = false;
  std::thread worker_;  // started with the first read
};

}  // namespace kpa

#endif
