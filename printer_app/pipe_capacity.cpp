// SPDX-License-Identifier: Apache-2.0
#include "pipe_capacity.h"

#include <fcntl.h>

#include <algorithm>
#include <fstream>

namespace kpa {
namespace {

// Reads the system's limit, caps the wanted 1 MiB to it and requests the result with F_SETPIPE_SZ;
// an unreadable limit counts as 0 and leaves the pipe alone.
long PipeMaxSize() {
  std::ifstream in("/proc/sys/fs/pipe-max-size");
  long size = 0;
  return in >> size ? size : 0;
}

}  // namespace

long RasterPipeSize(long maxSize) {
  return maxSize > 0 ? std::min(kRasterPipeBytes, maxSize) : 0;
}

void WidenPipe(int fd) {
  static const long size = RasterPipeSize(PipeMaxSize());
  if (size > 0) fcntl(fd, F_SETPIPE_SZ, static_cast<int>(size));
}

}  // namespace kpa
