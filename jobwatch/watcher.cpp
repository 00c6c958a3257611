// SPDX-License-Identifier: Apache-2.0
#include "watcher.h"

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <thread>

#include "agent.h"
#include "pacing.h"
#include "store_tables.h"
#include "watch_list.h"

namespace kavren {

std::atomic<double> g_Period{5.0};
std::atomic<int> reflesed{0};
static_assert(std::atomic<double>::is_always_lock_free);

namespace {

// Query thread (querystatus): runs the agent for its own copy of name and index, then frees
// the slot.
void *querystatus(void *arg) {
  std::unique_ptr<QueryJob> job(static_cast<QueryJob *>(arg));
  RunAgent(AgentProgram(), job->name, job->index);
  our[job->index].busy.store(0);
  return nullptr;
}

void RescanList() {
  findSupported();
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
  RfTimerFollower follower;
  for (;;) {
    follower.Poll(RfTimerOf(record0), g_Period, reflesed, RescanList);
    std::this_thread::sleep_for(kPacingStep);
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
  const CycleActions actions{StartQueryCycle, RescanList,
                             [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }};
  for (;;) RunMainCycle(g_Period, reflesed, actions);
}

}  // namespace kavren
