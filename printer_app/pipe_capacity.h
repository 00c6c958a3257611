// SPDX-License-Identifier: Apache-2.0
// Larger pipe buffers for the raster pipes: a page is about 100 MB, and with the kernel's
// default 64 KiB the writer and the reader take turns on every few lines.
#ifndef PRINTER_APP_PIPE_CAPACITY_H
#define PRINTER_APP_PIPE_CAPACITY_H

namespace kpa {

// The buffer asked for a raster pipe.
constexpr long kRasterPipeBytes = 1l << 20;

// The size to ask for given the system's pipe-max-size (maxSize <= 0: unknown, then none).
long RasterPipeSize(long maxSize);

// Asks for RasterPipeSize(/proc/sys/fs/pipe-max-size) on the pipe of fd; a pipe the kernel
// does not enlarge (a user over the pipe-user-pages-soft limit) keeps its size and still works.
void WidenPipe(int fd);

}  // namespace kpa

#endif
