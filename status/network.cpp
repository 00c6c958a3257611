// SPDX-License-Identifier: Apache-2.0
#include "network.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

char _deviceid[kDeviceIdValueMax + 1];

namespace {

constexpr char kSnmpPort[] = "161";
constexpr std::uint16_t kSnmpPortNumber = 161;
constexpr int kReceiveTimeoutSeconds = 1;
// Interfaces tried at most on the IPv6 path.
constexpr std::size_t kMaxInterfaces = 256;
constexpr unsigned char kTagOctetString = 0x04;

struct AddrInfoFree {
  void operator()(addrinfo *ai) const { freeaddrinfo(ai); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoFree>;

struct NameIndexFree {
  void operator()(struct if_nameindex *list) const { if_freenameindex(list); }
};

// Owns a socket descriptor.
class SocketFd {
 public:
  explicit SocketFd(int fd) : fd_(fd) {}
  ~SocketFd() {
    if (fd_ >= 0) close(fd_);
  }
  SocketFd(const SocketFd &) = delete;
  SocketFd &operator=(const SocketFd &) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Copies text into dest (size bytes), cut to fit and always NUL-terminated.
void CopyText(char *dest, std::size_t size, const char *text) {
  std::size_t n = strnlen(text, size - 1);
  std::memcpy(dest, text, n);
  dest[n] = '\0';
}

void SetReceiveTimeout(int fd) {
  timeval tv{};
  tv.tv_sec = kReceiveTimeoutSeconds;
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Sends the request on a connected socket and waits for the reply on the receive thread.
// Returns false when the request could not be sent in full.
bool SendAndReceive(int fd, const char *community, const unsigned char *message,
                    std::size_t messageLength, DeviceIDRequest &request) {
  SetReceiveTimeout(fd);
  ssize_t sent = send(fd, message, messageLength, MSG_NOSIGNAL);
  if (sent < 0 || static_cast<std::size_t>(sent) < messageLength) return false;

  std::memset(&request, 0, sizeof request);
  request.sock = fd;
  if (community != nullptr) CopyText(request.community, sizeof request.community, community);
  try {
    std::thread receiver(DeviceIDThread, &request);
    receiver.join();
  } catch (const std::system_error &) {
    // No thread, no receive: the attempt yields nothing.
  }
  return true;
}

// Interface indexes in the system's list order, at most kMaxInterfaces.
std::vector<unsigned> InterfaceIndexes() {
  std::vector<unsigned> indexes;
  std::unique_ptr<struct if_nameindex, NameIndexFree> list(if_nameindex());
  if (!list) return indexes;
  for (const struct if_nameindex *entry = list.get();
       entry->if_index != 0 && indexes.size() < kMaxInterfaces; ++entry) {
    indexes.push_back(entry->if_index);
  }
  return indexes;
}

// Index of an IPv6 zone given by interface name or number; 0 when unknown.
unsigned ZoneIndex(const char *zone) {
  unsigned index = if_nametoindex(zone);
  if (index != 0 || *zone == '\0') return index;
  char *end = nullptr;
  unsigned long number = std::strtoul(zone, &end, 10);
  return *end == '\0' && number <= UINT32_MAX ? static_cast<unsigned>(number) : 0;
}

// Fills addr from an IPv6 literal, a literal with a "%" zone (sets zoned and the scope) or
// a name resolved for IPv6. Returns false when nothing usable resolves.
bool ResolveV6(const char *host, sockaddr_in6 &addr, bool &zoned) {
  zoned = false;
  if (inet_pton(AF_INET6, host, &addr.sin6_addr) == 1) return true;
  if (const char *percent = std::strchr(host, '%')) {
    std::string literal(host, percent);
    unsigned scope = ZoneIndex(percent + 1);
    if (inet_pton(AF_INET6, literal.c_str(), &addr.sin6_addr) != 1 || scope == 0) return false;
    addr.sin6_scope_id = scope;
    zoned = true;
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) return false;
  AddrInfoPtr results(found);
  addr.sin6_addr = reinterpret_cast<const sockaddr_in6 *>(found->ai_addr)->sin6_addr;
  return true;
}

}  // namespace

int outputDeviceIdValue(const unsigned char *, std::size_t, unsigned char valueTag,
                        const unsigned char *value, std::size_t valueLength) {
  if (valueTag != kTagOctetString) return 0;
  std::size_t n = std::min(valueLength, kDeviceIdValueMax);
  std::memcpy(_deviceid, value, n);
  _deviceid[n] = '\0';
  return 1;
}

void DeviceIDThread(DeviceIDRequest *request) {
  SetReceiveTimeout(request->sock);
  unsigned char reply[kReplyDatagramMax];
  ssize_t n;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kReceiveTimeoutSeconds);
  // A signal (the filter's keep-alive timer) must not cut the wait short.
  do {
    n = recv(request->sock, reply, sizeof reply, 0);
  } while (n < 0 && errno == EINTR && std::chrono::steady_clock::now() < deadline);
  if (n <= 0) return;

  _deviceid[0] = '\0';
  SnmpReject why = SnmpReject::kNone;
  if (!parseGetResponse(reply, static_cast<std::size_t>(n), outputDeviceIdValue, nullptr, &why)) {
    std::fprintf(stderr, "DEBUG: status reply of %zd bytes refused: %s\n", n, SnmpRejectText(why));
    return;
  }
  CopyText(request->deviceId, sizeof request->deviceId, _deviceid);
  request->received = 1;
}

int NetworkReadStatus(const char *host, const char *community, unsigned char *record) {
  addrinfo *found = nullptr;
  if (host == nullptr || getaddrinfo(host, nullptr, nullptr, &found) != 0) return -1;
  {
    AddrInfoPtr first(found);
    if (found == nullptr) return -1;
    if (found->ai_family == AF_INET6) {
      first.reset();
      return NetworkReadStatusV6(host, community, record);
    }
  }
  if (record == nullptr) return 0;

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  if (getaddrinfo(host, kSnmpPort, &hints, &found) != 0 || found == nullptr) return 0;
  AddrInfoPtr results(found);

  SocketFd fd(socket(found->ai_family, found->ai_socktype, found->ai_protocol));
  if (fd.get() < 0) return 0;
  bool connected = false;
  for (const addrinfo *ai = found; ai != nullptr && !connected; ai = ai->ai_next) {
    connected = connect(fd.get(), ai->ai_addr, ai->ai_addrlen) == 0;
  }
  if (!connected) return 0;

  if (community == nullptr || *community == '\0') community = kReadOnlyCommunity;
  unsigned char message[StatusGetRequestSize(kMaxCommunityLength)];
  std::size_t messageLength = BuildStatusGetRequest(community, message, sizeof message);
  if (messageLength == 0) return 0;

  DeviceIDRequest request;
  if (!SendAndReceive(fd.get(), community, message, messageLength, request)) return 0;
  if (request.received == 0 || request.deviceId[0] == '\0') return 0;
  return DecodStatusFromDeviceID(request.deviceId, record);
}

int NetworkReadStatusV6(const char *host, const char *community, unsigned char *record) {
  if (host == nullptr || record == nullptr) return 0;
  if (community == nullptr) community = "";

  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(kSnmpPortNumber);
  bool zoned = false;
  if (!ResolveV6(host, addr, zoned)) return 0;

  unsigned char message[StatusGetRequestSize(kMaxCommunityLength)];
  std::size_t messageLength = BuildStatusGetRequest(community, message, sizeof message);
  if (messageLength == 0) return 0;

  std::vector<unsigned> scopes;
  if (zoned) {
    scopes.push_back(addr.sin6_scope_id);
  } else {
    scopes = InterfaceIndexes();
  }
  if (scopes.empty()) return 0;

  for (unsigned scope : scopes) {
    addr.sin6_scope_id = scope;
    SocketFd fd(socket(AF_INET6, SOCK_DGRAM, 0));
    if (fd.get() < 0) continue;
    if (connect(fd.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) continue;
    DeviceIDRequest request;
    if (!SendAndReceive(fd.get(), community, message, messageLength, request)) continue;
    if (request.received == 0) continue;
    return request.deviceId[0] != '\0' && DecodStatusFromDeviceID(request.deviceId, record) == 1
               ? 1
               : 0;
  }
  return 0;
}
