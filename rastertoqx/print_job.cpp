// SPDX-License-Identifier: Apache-2.0
#include "print_job.h"

#include "duplex.h"
#include "output.h"
#include "page_loop.h"
#include "pjl.h"
#include "signals.h"
#include "spool.h"

ExitStatus PrintPages(Job &job, PageState &page, bool duplex) {
  ExitStatus st = RunPageLoop(job, page, duplex);
  if (st == ExitStatus::kOk && duplex) st = AddFillerPage(job, page);
  if (st != ExitStatus::kOk) DeleteAllSpoolFiles();
  return st;
}

ExitStatus SendJob(const Job &job, PageState &page, bool duplex, const char *title,
                   const char *user) {
  bool sent;
  if (duplex) {
    sent = AssembleDuplex(job, page.g_PageHeader, title, user);
  } else {
    NoteBetweenPages(false);
    page.g_PageHeader = job.g_SavedPageHeader;
    sent = ReplayCopies(job, page.g_PageHeader, title, user);
  }
  if (sent) WriteJobTrailer();
  if (!sent || OutputFailed()) {
    DeleteAllSpoolFiles();
    return ExitStatus::kFailed;
  }
  return ExitStatus::kOk;
}
