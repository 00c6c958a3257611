// SPDX-License-Identifier: Apache-2.0
#include "stderr_drain.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <chrono>

void WaitUntilPipeIsRead(int fd, int limitMs) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  // Linux counts the unread bytes of a pipe on either of its ends.
  for (int unread = 0; ioctl(fd, FIONREAD, &unread) == 0 && unread > 0;) {
    if (std::chrono::steady_clock::now() >= until) return;
    poll(nullptr, 0, 5);
  }
}
