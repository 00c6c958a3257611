// SPDX-License-Identifier: Apache-2.0
// Waiting for the reader of the filter's messages before a failed job ends. cupsd that reaps
// a failed filter before it has read the filter's last lines shows "Filter failed" for the
// job and no longer takes the ERROR: line that says why.
#ifndef RASTERTOQX_STDERR_DRAIN_H
#define RASTERTOQX_STDERR_DRAIN_H

// When fd is a pipe: returns once its reader has read everything written to it, or after
// limitMs. Returns at once for anything else.
void WaitUntilPipeIsRead(int fd, int limitMs);

#endif
