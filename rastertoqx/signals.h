// SPDX-License-Identifier: Apache-2.0
// Signal handling of the filter: cancellation (SIGTERM), broken pipe (SIGPIPE) and the
// 25-second keep-alive timer (SIGALRM).
#ifndef RASTERTOQX_SIGNALS_H
#define RASTERTOQX_SIGNALS_H

#include <csignal>

extern volatile std::sig_atomic_t g_firstcall;     // printable pages so far
extern volatile std::sig_atomic_t g_ismiddlepage;  // 1 between finished simplex pages
extern volatile std::sig_atomic_t g_readydummy;    // 1 once the job header is complete

void CancelJob(int sig);         // SIGTERM: report and set Canceled
void AbortJob(int sig);          // SIGPIPE: report, delete the spool files, end with status 0
void EndBySignal(int sig);       // SIGHUP, SIGINT, SIGQUIT: delete the spool files, then die by sig
void SendDummyCommand(int sig);  // SIGALRM: keep-alive block between announced pages

// Installs AbortJob, EndBySignal and SendDummyCommand and starts the 25-second interval timer.
void InstallEarlyHandlers();
// Installs CancelJob (after the colour library is loaded).
void InstallCancelHandler();

#endif
