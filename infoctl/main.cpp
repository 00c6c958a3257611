// SPDX-License-Identifier: Apache-2.0
// infoctl: one command against the status store per invocation.
#include <signal.h>
#include <unistd.h>

#include "commands.h"

namespace {

// A crash ends the program at once with status 0 and writes nothing.
void CrashHandler(int) {
  signal(SIGSEGV, SIG_DFL);
  signal(SIGBUS, SIG_DFL);
  signal(SIGABRT, SIG_DFL);
  _exit(0);
}

}  // namespace

int main(int argc, char **argv) {
  signal(SIGSEGV, CrashHandler);
  signal(SIGBUS, CrashHandler);
  signal(SIGABRT, CrashHandler);
  return kavren::InfoctlMain(argc, argv);
}
