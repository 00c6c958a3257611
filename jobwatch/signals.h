// SPDX-License-Identifier: Apache-2.0
// Signal handling of jobwatch: SIGTERM on a waiting thread, crash signals with a time line.
#ifndef JOBWATCH_SIGNALS_H
#define JOBWATCH_SIGNALS_H

namespace kavren {

// Blocks SIGTERM in the calling thread and so in every thread created after it.
void BlockTermSignal();

// Installs the handler of SIGSEGV, SIGBUS and SIGABRT: default actions back, the line
// "\n[jobwatch] <asctime> crashed!!\n" on standard error, exit status 0.
void InstallCrashHandlers();

// Starts the thread that waits for SIGTERM, then writes "CancelJob () ", removes lockPath and
// ends the process with status 0. Returns false when the thread cannot be created.
bool StartTermThread(const char *lockPath);

}  // namespace kavren

#endif
