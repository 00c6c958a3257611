// SPDX-License-Identifier: Apache-2.0
#include "signals.h"

#include <sys/time.h>
#include <unistd.h>

#include <initializer_list>

#include "command_blocks.h"
#include "spool_files.h"

volatile std::sig_atomic_t Canceled = 0;

namespace {

volatile std::sig_atomic_t g_firstcall = 0;     // printable pages so far
volatile std::sig_atomic_t g_ismiddlepage = 1;  // 1 between finished simplex pages
volatile std::sig_atomic_t g_readydummy = 0;    // 1 once the job header is complete

void WriteText(int fd, const char *text, std::size_t len) {
  ssize_t r = write(fd, text, len);
  (void)r;
}

template <std::size_t N>
void WriteLiteral(int fd, const char (&text)[N]) {
  WriteText(fd, text, N - 1);
}

void Install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

}  // namespace

void NotePrintablePages(int pages) {
  g_firstcall = pages;
}
void NoteBetweenPages(bool between) {
  g_ismiddlepage = between ? 1 : 0;
}
void NoteJobHeaderSent() {
  g_readydummy = 1;
}

void CancelJob(int) {
  WriteLiteral(2, "INFO: Ready to print - Job canceled.\n");
  Canceled = 1;
}

void AbortJob(int) {
  WriteLiteral(2, "ERROR: SIGPIPE Job Abort.\n");
  UnlinkSpoolFilesFromSignal();
  _exit(0);
}

void EndBySignal(int sig) {
  UnlinkSpoolFilesFromSignal();
  signal(sig, SIG_DFL);
  raise(sig);
}

void SendDummyCommand(int) {
  if (g_firstcall >= 1 && g_ismiddlepage == 1 && g_readydummy == 1) {
    // Straight to the descriptor: stdio is not async-signal-safe. The job flow never
    // meets this guard, since the header is written only after the last page.
    unsigned char block[kBlockSize];
    BuildKeepAliveBlock(block);
    ssize_t r = write(1, block, sizeof block);
    (void)r;
  }
}

void InstallEarlyHandlers() {
  g_firstcall = 0;
  g_ismiddlepage = 1;
  g_readydummy = 0;
  Install(SIGPIPE, AbortJob);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT}) Install(sig, EndBySignal);
  Install(SIGALRM, SendDummyCommand);
  itimerval timer{};
  timer.it_value.tv_sec = 25;
  timer.it_interval.tv_sec = 25;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void InstallCancelHandler() {
  Canceled = 0;
  Install(SIGTERM, CancelJob);
}
