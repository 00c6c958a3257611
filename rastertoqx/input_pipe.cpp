// SPDX-License-Identifier: Apache-2.0
#include "input_pipe.h"

#include <fcntl.h>
#include <sys/stat.h>

int EnlargeInputPipe(int fd, int bytes) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return 0;
  const int current = fcntl(fd, F_GETPIPE_SZ);
  if (current >= bytes) return current;
  const int grown = fcntl(fd, F_SETPIPE_SZ, bytes);
  return grown > 0 ? grown : current;
}
