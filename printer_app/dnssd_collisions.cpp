// SPDX-License-Identifier: Apache-2.0
#include "dnssd_collisions.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kpa {
namespace {

struct Collision {
  AvahiEntryGroupCallback pappl;
  bool system;    // the system's own group, not a printer's
  int printerId;  // the printer's, found again by its id: it may be gone by then
};

struct CollisionQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Collision> items;
  bool running = false;
};

// Never destroyed: the detached thread may still wait on it while the program ends.
CollisionQueue &Queue() {
  static CollisionQueue *queue = new CollisionQueue;
  return *queue;
}

std::atomic<pappl_system_t *> g_System{nullptr};

[[noreturn]] void RunCollisions() {
  CollisionQueue &q = Queue();
  for (;;) {
    Collision c;
    {
      std::unique_lock lock(q.mutex);
      q.ready.wait(lock, [&] { return !q.items.empty(); });
      c = q.items.front();
      q.items.pop_front();
    }
    pappl_system_t *system = g_System.load();
    if (!system) continue;
    // PAPPL's callback ignores its group argument.
    if (c.system) {
      c.pappl(nullptr, AVAHI_ENTRY_GROUP_COLLISION, system);
    } else if (pappl_printer_t *printer =
                   papplSystemFindPrinter(system, nullptr, c.printerId, nullptr)) {
      c.pappl(nullptr, AVAHI_ENTRY_GROUP_COLLISION, printer);
    }
  }
}

}  // namespace

void SetDnssdCollisionSystem(pappl_system_t *system) {
  g_System.store(system);
}

bool HandOverDnssdCollision(AvahiEntryGroupCallback pappl, void *owner) {
  pappl_system_t *system = g_System.load();
  if (!system) return false;
  const bool isSystem = owner == system;
  // papplPrinterGetID reads the id without a lock; the group is alive, so is its printer.
  const int id = isSystem ? 0 : papplPrinterGetID(static_cast<pappl_printer_t *>(owner));
  CollisionQueue &q = Queue();
  std::lock_guard lock(q.mutex);
  if (!q.running) {
    std::thread(RunCollisions).detach();
    q.running = true;
  }
  q.items.push_back({pappl, isSystem, id});
  q.ready.notify_one();
  return true;
}

}  // namespace kpa
