// SPDX-License-Identifier: Apache-2.0
#include "route_peers.h"

#include <arpa/inet.h>
#include <cups/sidechannel.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "status_fixtures.h"

namespace st {

namespace {

// Longest quiet spell the backend waits through before it gives up on the filter.
constexpr int kBackendIdleMs = 120000;

// Resetting to -1 makes a second call harmless, so the destructors can run after Finish has
// already closed the same descriptors.
void CloseFd(int &fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// The guard matters because waitpid treats 0 and -1 as "any child" of a group or of the process,
// and could collect a child that belongs to someone else.
void Reap(pid_t &pid) {
  if (pid <= 0) return;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
}

// Blocks until the child has written both counts. End of file before that gives false, which
// Finish turns into {-1, -1}, a pair that no real count can match.
bool ReadInts(int fd, int (&values)[2]) {
  auto *p = reinterpret_cast<char *>(values);
  std::size_t left = sizeof values;
  while (left > 0) {
    ssize_t r = read(fd, p, left);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    left -= static_cast<std::size_t>(r);
  }
  return true;
}

// True once the side channel on fd 4 has a message; false when it closed or stayed quiet.
bool WaitForRequest() {
  pollfd p{CUPS_SC_FD, POLLIN, 0};
  int r;
  while ((r = poll(&p, 1, kBackendIdleMs)) < 0 && errno == EINTR) {
  }
  if (r <= 0) return false;
  char byte;
  // A closed channel also wakes poll, so one byte is peeked to tell a message from a close.
  // Peeking leaves that byte in place for cupsSideChannelRead.
  return recv(CUPS_SC_FD, &byte, 1, MSG_PEEK) == 1;
}

[[noreturn]] void ServeSideChannel(Backend mode, int report) {
  std::string id = SampleDeviceId();
  int counts[2] = {0, 0};  // device-ID requests, other commands
  cups_sc_command_t cmd;
  cups_sc_status_t status;
  char buf[65540];
  while (WaitForRequest()) {
    // The length is both input and output: it goes in as the buffer's capacity and comes back as
    // the message size, so it must be reset for each message.
    int len = sizeof buf;
    if (cupsSideChannelRead(&cmd, &status, buf, &len, 1.0) != 0) break;
    if (cmd == CUPS_SC_CMD_GET_DEVICE_ID) {
      ++counts[0];
      if (mode == Backend::kAnswers) {
        cupsSideChannelWrite(cmd, CUPS_SC_STATUS_OK, id.data(), static_cast<int>(id.size()), 1.0);
      } else if (mode == Backend::kEmpty) {
        cupsSideChannelWrite(cmd, CUPS_SC_STATUS_OK, nullptr, 0, 1.0);
      } else {
        cupsSideChannelWrite(cmd, CUPS_SC_STATUS_NOT_IMPLEMENTED, nullptr, 0, 1.0);
      }
    } else {
      ++counts[1];
      cupsSideChannelWrite(cmd, CUPS_SC_STATUS_NOT_IMPLEMENTED, nullptr, 0, 1.0);
    }
  }
  (void)!write(report, counts, sizeof counts);
  _exit(0);
}

}  // namespace

void MoveToSideChannelFd(int fd) {
  if (fd == CUPS_SC_FD) {
    fcntl(fd, F_SETFD, 0);  // dup2(4, 4) would leave close-on-exec set
    return;
  }
  dup2(fd, CUPS_SC_FD);
  close(fd);
}

ForkedPeer::ForkedPeer(std::optional<std::string> reply) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(161);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int control[2], report[2];
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      pipe2(control, O_CLOEXEC) != 0) {
    if (fd >= 0) close(fd);
    return;
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(fd);
    close(control[0]);
    close(control[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // If the child kept its own copy of the write end, it would never see the hang-up when the
    // parent closes control_, and its loop would not end.
    close(control[1]);
    close(report[0]);
    int counts[2] = {0, 0};  // 51-byte requests, others
    pollfd p[2] = {{fd, POLLIN, 0}, {control[0], POLLIN, 0}};
    // Nothing is ever written to the control pipe; closing it is the stop signal. The poll has no
    // timeout, so the peer waits as long as the parent holds its end.
    while (poll(p, 2, -1) > 0 && !(p[1].revents & (POLLIN | POLLHUP))) {
      char buf[4096];
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&peer), &len);
      if (n < 0) continue;
      ++counts[n == 51 ? 0 : 1];
      if (reply)
        sendto(fd, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr *>(&peer), len);
    }
    (void)!write(report[1], counts, sizeof counts);
    _exit(0);
  }
  close(fd);
  close(control[0]);
  close(report[1]);
  control_ = control[1];
  report_ = report[0];
}

// The control pipe must be closed before Reap, or waitpid would wait for a peer that is still
// polling.
ForkedPeer::~ForkedPeer() {
  CloseFd(control_);
  CloseFd(report_);
  Reap(pid_);
}

// The peer writes its counts only after leaving its loop, so the control pipe is closed before
// reading. The other order would block both processes.
std::pair<int, int> ForkedPeer::Finish() {
  int counts[2] = {-1, -1};
  CloseFd(control_);
  if (!ReadInts(report_, counts)) counts[0] = counts[1] = -1;
  CloseFd(report_);
  Reap(pid_);
  return {counts[0], counts[1]};
}

ForkedBackend::ForkedBackend(Backend mode) {
  int sv[2], report[2];
  if (socketpair(AF_LOCAL, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
  if (pipe2(report, O_CLOEXEC) != 0) {
    close(sv[0]);
    close(sv[1]);
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    signal(SIGPIPE, SIG_IGN);  // a filter that quits mid-reply must not kill the count
    close(sv[1]);
    close(report[0]);
    MoveToSideChannelFd(sv[0]);
    // Never returns, so the child cannot run on into the parent's clean-up below.
    ServeSideChannel(mode, report[1]);
  }
  // Leaves the backend as the only holder of its end, so the filter sees a close if the backend
  // dies.
  close(sv[0]);
  close(report[1]);
  if (pid_ < 0) {
    close(sv[1]);
    close(report[0]);
    return;
  }
  filterEnd_ = sv[1];
  report_ = report[0];
}

// Closing the filter end first lets the backend finish at once; otherwise Reap could wait out its
// whole idle limit.
ForkedBackend::~ForkedBackend() {
  CloseFd(filterEnd_);
  CloseFd(report_);
  Reap(pid_);
}

void ForkedBackend::CloseFilterEnd() {
  CloseFd(filterEnd_);
}

// The backend reports once every copy of the filter end is closed. This closes the one held here,
// so the filter's process should have exited already or the read below waits for it.
std::pair<int, int> ForkedBackend::Finish() {
  int counts[2] = {-1, -1};
  CloseFd(filterEnd_);
  if (!ReadInts(report_, counts)) counts[0] = counts[1] = -1;
  CloseFd(report_);
  Reap(pid_);
  return {counts[0], counts[1]};
}

}  // namespace st
