// SPDX-License-Identifier: Apache-2.0
#include "signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace kavren {
namespace {

// Lock file removed on SIGTERM; set once before the waiting thread starts.
const char *g_TermLockPath = nullptr;

void Append(char *buf, std::size_t size, std::size_t *len, const char *text) {
  while (*text && *len + 1 < size) buf[(*len)++] = *text++;
  buf[*len] = '\0';
}

void CrashHandler(int) {
  signal(SIGSEGV, SIG_DFL);
  signal(SIGBUS, SIG_DFL);
  signal(SIGABRT, SIG_DFL);
  char when[32] = "?\n";
  const std::time_t now = std::time(nullptr);
  struct tm local;
  if (localtime_r(&now, &local)) asctime_r(&local, when);
  char line[96];
  std::size_t len = 0;
  Append(line, sizeof line, &len, "\n[jobwatch] ");
  Append(line, sizeof line, &len, when);
  Append(line, sizeof line, &len, " crashed!!\n");
  ssize_t ignored = write(STDERR_FILENO, line, len);
  (void)ignored;
  _exit(0);
}

sigset_t TermSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  return set;
}

void *TermThread(void *) {
  const sigset_t set = TermSet();
  int sig = 0;
  while (sigwait(&set, &sig) != 0) {
  }
  // Ordinary thread context: stdio and unlink may take their locks here.
  std::fputs("CancelJob () ", stdout);
  std::fflush(stdout);
  if (g_TermLockPath) unlink(g_TermLockPath);
  _exit(0);
}

}  // namespace

void BlockTermSignal() {
  const sigset_t set = TermSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void InstallCrashHandlers() {
  // Load the time zone now: the handler's localtime_r must not open files or allocate.
  tzset();
  struct sigaction sa {};
  sa.sa_handler = CrashHandler;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT}) sigaction(sig, &sa, nullptr);
}

bool StartTermThread(const char *lockPath) {
  g_TermLockPath = lockPath;
  pthread_t thread;
  const int rc = pthread_create(&thread, nullptr, TermThread, nullptr);
  if (rc != 0) {
    errno = rc;
    std::perror("[jobwatch] main() error on signal threading");
    return false;
  }
  pthread_detach(thread);
  return true;
}

}  // namespace kavren
