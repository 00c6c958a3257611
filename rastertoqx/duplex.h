// SPDX-License-Identifier: Apache-2.0
// Duplex jobs: the duplex page finish, the blank filler page that makes the page count
// even, and the assembly that sends even pages, then odd pages, last first.
#ifndef RASTERTOQX_DUPLEX_H
#define RASTERTOQX_DUPLEX_H

// Duplex page finish for page p. Returns 0, or the exit status 1.
int FinishDuplexPage(int p);

// Adds the blank filler page when Page is odd. Returns 0, or the exit status 1.
int AddFillerPage();

// Writes the job header and sends the pages in duplex order (single or collated). Returns
// false, with the spool files deleted, when the printer stream could not be written.
bool AssembleDuplex(const char *title, const char *user);

#endif
