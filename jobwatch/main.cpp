// jobwatch: keeps one status agent running per supported printer, paced by RfTimer.
#include <pthread.h>

#include <cerrno>
#include <cstdio>

#include "lock.h"
#include "signals.h"
#include "watcher.h"

int main() {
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
