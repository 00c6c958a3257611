// SPDX-License-Identifier: Apache-2.0
#include "udp_responder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace st {

// Plays an SNMP peer on UDP port 161 of one IPv4 or IPv6 address. A background thread records each
// datagram and asks the script for a reply, and requests() returns a locked copy of the record. If
// the socket cannot be opened or bound, fd_ stays negative and no thread is started.
UdpResponder::UdpResponder(const std::string &address, Script script) : script_(std::move(script)) {
  sockaddr_storage ss{};
  socklen_t len = 0;
  bool v6 = address.find(':') != std::string::npos;
  if (v6) {
    auto *a = reinterpret_cast<sockaddr_in6 *>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(161);
    inet_pton(AF_INET6, address.c_str(), &a->sin6_addr);
    len = sizeof *a;
  } else {
    auto *a = reinterpret_cast<sockaddr_in *>(&ss);
    a->sin_family = AF_INET;
    a->sin_port = htons(161);
    inet_pton(AF_INET, address.c_str(), &a->sin_addr);
    len = sizeof *a;
  }
  fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM, 0);
  if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&ss), len) != 0) {
    close(fd_);
    fd_ = -1;
  }
  if (fd_ >= 0) thread_ = std::thread(&UdpResponder::Serve, this);
}

// The thread must be joined before the socket is closed, because Serve still uses fd_ until it
// sees stop_.
UdpResponder::~UdpResponder() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

std::vector<std::string> UdpResponder::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

UdpResponder::Script UdpResponder::Always(const std::string &reply) {
  return [reply](int, const std::string &) { return std::optional<std::string>(reply); };
}

UdpResponder::Script UdpResponder::Silent() {
  return [](int, const std::string &) { return std::optional<std::string>(); };
}

void UdpResponder::Serve() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    // The 50 ms timeout lets the loop look at stop_ again when no datagram arrives, which bounds
    // the wait in the destructor.
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[65536];
    sockaddr_storage peer{};
    socklen_t peerLen = sizeof peer;
    ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&peer), &peerLen);
    if (n < 0) continue;
    std::string request(buf, static_cast<std::size_t>(n));
    int index;
    {
      // The lock covers only the record, so a slow script does not block requests(). The index
      // counts from 0, and a request left unanswered is recorded too.
      std::lock_guard<std::mutex> lock(mutex_);
      index = static_cast<int>(requests_.size());
      requests_.push_back(request);
    }
    std::optional<std::string> reply = script_(index, request);
    if (reply) {
      sendto(fd_, reply->data(), reply->size(), 0, reinterpret_cast<sockaddr *>(&peer), peerLen);
    }
  }
}

}  // namespace st
