// SPDX-License-Identifier: Apache-2.0
// The raster input pipe: the filter before this one writes the raster into it; a pipe of
// the default 64 KiB holds a few lines of a 1200 dpi page, so the writer stalls often.
#ifndef RASTERTOQX_INPUT_PIPE_H
#define RASTERTOQX_INPUT_PIPE_H

// Pipe size asked for on the raster input.
inline constexpr int kInputPipeBytes = 1 << 20;

// When fd is a pipe, asks the kernel for a pipe of `bytes` bytes (F_SETPIPE_SZ). Returns
// the pipe's size afterwards, or 0 when fd is not a pipe. A refusal (the system limit is
// lower) leaves the pipe as it was.
int EnlargeInputPipe(int fd, int bytes);

#endif
