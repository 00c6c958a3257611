#include "watcher.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#include "agent.h"
#include "store_tables.h"
#include "watch_list.h"

namespace kavren {

std::atomic<double> g_Period{5.0};
std::atomic<int> reflesed{0};
static_assert(std::atomic<double>::is_always_lock_free);

namespace {

constexpr auto kStep = std::chrono::milliseconds(250);

// Query thread (querystatus): runs the agent for its own copy of name and index, then frees
// the slot.
void *querystatus(void *arg) {
  std::unique_ptr<QueryJob> job(static_cast<QueryJob *>(arg));
  RunAgent(AgentProgram(), job->name, job->index);
  our[job->index].busy.store(0);
  return nullptr;
}

}  // namespace

void *refrash(void *) {
  // Attached for the life of the thread, which polls until the process ends; it only reads.
  const PrinterTable table(ShmAttachment::Mode::kReadOnly);
  switch (table.state()) {
    case ShmAttachment::State::kAttached:
      break;
    case ShmAttachment::State::kOpenFailed:
      std::perror("[jobwatch] refrash() shmget");
      return nullptr;
    case ShmAttachment::State::kAttachFailed:
      std::perror("[jobwatch] refrash() shmat");
      return nullptr;
  }
  const PrinterRecord *record0 = table.at(0);
  // The first reading counts as a change, so RfTimer <= 0 at start rescans at once.
  bool first = true;
  std::int32_t previous = 0;
  for (;;) {
    const std::int32_t v = RfTimerOf(record0);
    g_Period.store(v);
    if (first || v != previous) {
      if (v <= 0) {
        g_Period.store(1.0);
        findSupported();
        reflesed.store(1);
      }
      previous = v > 0 ? v : 1;
      first = false;
    }
    std::this_thread::sleep_for(kStep);
  }
}

void StartQueryCycle() {
  std::lock_guard<std::mutex> list(g_ListMutex);
  const int count = our[0].count;
  for (int i = 0; i < count && i < kWatchEntries; ++i) {
    if (our[i].busy.load() == 1) continue;
    our[i].busy.store(1);
    auto *job = new QueryJob{our[i].index, our[i].name};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, querystatus, job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      delete job;
      errno = rc;
      std::perror("[jobwatch] main() error on quering threading");
      our[i].busy.store(0);
    }
  }
}

void MainLoop() {
  for (;;) {
    StartQueryCycle();
    double x = g_Period.load();
    if (x < 1.0) {
      g_Period.store(1.0);
      findSupported();
      x = 1.0;
    }
    if (reflesed.load() == 1) {
      reflesed.store(0);
      continue;
    }
    for (double t = x;;) {
      t -= 0.25;
      std::this_thread::sleep_for(kStep);
      if (t < 0) break;
      if (g_Period.load() != x || reflesed.load() == 1) {
        reflesed.store(0);
        break;
      }
    }
  }
}

}  // namespace kavren
