// SPDX-License-Identifier: Apache-2.0
// Signal handling of the filter: cancellation (SIGTERM), broken pipe (SIGPIPE) and the
// 25-second keep-alive timer (SIGALRM).
#ifndef RASTERTOQX_SIGNALS_H
#define RASTERTOQX_SIGNALS_H

#include <csignal>

// Set to 1 by the SIGTERM handler; the job's steps stop at their next check.
extern volatile std::sig_atomic_t Canceled;

// What the keep-alive timer needs to know of the job: printable pages so far, whether the
// job is between finished simplex pages, and that the job header is complete.
void NotePrintablePages(int pages);
void NoteBetweenPages(bool between);
void NoteJobHeaderSent();

void CancelJob(int sig);         // SIGTERM: report and set Canceled
void AbortJob(int sig);          // SIGPIPE: report, delete the spool files, end with status 0
void EndBySignal(int sig);       // SIGHUP, SIGINT, SIGQUIT: delete the spool files, then die by sig
void SendDummyCommand(int sig);  // SIGALRM: keep-alive block between announced pages

// Installs AbortJob, EndBySignal and SendDummyCommand and starts the 25-second interval timer,
// for a job that has printed nothing yet.
void InstallEarlyHandlers();
// Installs CancelJob (after the colour library is loaded), for a job not cancelled yet.
void InstallCancelHandler();

#endif
