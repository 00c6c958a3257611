// SPDX-License-Identifier: Apache-2.0
// The two halves of a job once its raster stream is open: the pages are rendered and
// spooled, then the job is sent from the spool files.
#ifndef RASTERTOQX_PRINT_JOB_H
#define RASTERTOQX_PRINT_JOB_H

#include "exit_status.h"
#include "job_state.h"

// Renders and spools every page of the stream (RunPageLoop); a duplex job then gets the
// blank filler page that makes its page count even. On failure the spool files are gone.
ExitStatus PrintPages(Job &job, PageState &page, bool duplex);

// Sends the spooled job: the job header, then the pages in duplex order or, for a simplex
// job, once per copy pass; then the job trailer. Fails, with the spool files deleted, when
// the printer stream could not be written.
ExitStatus SendJob(const Job &job, PageState &page, bool duplex, const char *title,
                   const char *user);

#endif
