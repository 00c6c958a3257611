// SPDX-License-Identifier: Apache-2.0
// A UDP peer on port 161 of a loopback address that records every datagram and answers
// with what the test scripts: a reply, nothing (read and drop), or anything hostile.
#ifndef TESTS_STATUS_UDP_RESPONDER_H
#define TESTS_STATUS_UDP_RESPONDER_H

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace st {

class UdpResponder {
 public:
  // Reply for the n-th request (0-based); nothing means stay silent.
  using Script = std::function<std::optional<std::string>(int n, const std::string &request)>;

  // Binds address ("127.0.0.1" or "::1") port 161; ok() tells whether it worked.
  UdpResponder(const std::string &address, Script script);
  ~UdpResponder();
  UdpResponder(const UdpResponder &) = delete;
  UdpResponder &operator=(const UdpResponder &) = delete;

  bool ok() const { return fd_ >= 0; }
  std::vector<std::string> requests();

  static Script Always(const std::string &reply);
  static Script Silent();

 private:
  void Serve();
  int fd_ = -1;
  Script script_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace st

#endif
