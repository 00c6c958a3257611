// SPDX-License-Identifier: Apache-2.0
// jobwatch: keeps one status agent running per supported printer, paced by RfTimer.
#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "lock.h"
#include "signals.h"
#include "watcher.h"

namespace {

constexpr const char *kUsage =
    "usage: jobwatch\n"
    "Starts the Kavren status agent for every supported CUPS queue, again and again, paced by\n"
    "RfTimer in the status store (infoctl RfTimer N); one instance at a time. Takes no\n"
    "arguments. Environment: KAVREN_STATUS_AGENT, the agent program. See jobwatch(8).\n";

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) {
    const bool help = std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0;
    std::fputs(kUsage, help ? stdout : stderr);
    return help ? 0 : 2;
  }
  kavren::BlockTermSignal();
  kavren::InstallCrashHandlers();
  kavren::g_Period.store(5.0);
  kavren::get_lock(kavren::kLockPath);
  // Only the instance that holds the lock may remove the lock file on SIGTERM.
  kavren::StartTermThread(kavren::kLockPath);
  pthread_t refresh;
  const int rc = pthread_create(&refresh, nullptr, kavren::refrash, nullptr);
  if (rc != 0) {
    errno = rc;
    std::perror("[jobwatch] main() error on print status threading");
  } else {
    pthread_detach(refresh);
  }
  kavren::MainLoop();
}
