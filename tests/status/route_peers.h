// SPDX-License-Identifier: Apache-2.0
// The two far ends a status pre-check talks to, each in a process of its own so that the
// test process stays single-threaded when it forks (thread sanitizer refuses threads after
// such a fork): a UDP peer on 127.0.0.1:161 and a backend answering the CUPS side channel.
// Both count the requests they see. Create the peer before the backend, so that the peer's
// process holds no copy of the side channel.
#ifndef TESTS_STATUS_ROUTE_PEERS_H
#define TESTS_STATUS_ROUTE_PEERS_H

#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>

namespace st {

// UDP peer on 127.0.0.1:161; answers every datagram with reply, or stays silent.
class ForkedPeer {
 public:
  explicit ForkedPeer(std::optional<std::string> reply);
  ~ForkedPeer();
  ForkedPeer(const ForkedPeer &) = delete;
  ForkedPeer &operator=(const ForkedPeer &) = delete;
  bool ok() const { return pid_ > 0; }
  // Stops the peer; returns {51-byte requests, requests of other sizes}.
  std::pair<int, int> Finish();

 private:
  pid_t pid_ = -1;
  int control_ = -1;
  int report_ = -1;
};

// How the backend answers a device-ID request.
enum class Backend { kAnswers, kEmpty, kNotImplemented };

// Backend end of a side channel: answers device-ID requests with SampleDeviceId() (or as
// mode says) and every other command with NOT_IMPLEMENTED, until the filter end closes.
class ForkedBackend {
 public:
  explicit ForkedBackend(Backend mode);
  ~ForkedBackend();
  ForkedBackend(const ForkedBackend &) = delete;
  ForkedBackend &operator=(const ForkedBackend &) = delete;
  bool ok() const { return pid_ > 0; }
  // The end the filter takes as its fd 4 (close-on-exec until moved there).
  int filterEnd() const { return filterEnd_; }
  // Drops this process's copy of the filter end, once the filter's process has its own.
  void CloseFilterEnd();
  // Waits until the backend saw the channel close; returns {device-ID requests, others}.
  std::pair<int, int> Finish();

 private:
  pid_t pid_ = -1;
  int filterEnd_ = -1;
  int report_ = -1;
};

// Puts fd on the side-channel descriptor (4) without close-on-exec; fd may already be 4.
void MoveToSideChannelFd(int fd);

}  // namespace st

#endif
