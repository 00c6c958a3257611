// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "private_net.h"

namespace {

// Moves the process into its own network namespace before the tests run and remembers whether that
// worked. Without root, or if a step fails, the flag stays false and the tests still start,
// leaving each to skip itself.
bool g_InPrivateNet = false;  // set once main entered its own network namespace

// Setting the flags replaces the whole set, so the current ones are read first and only IFF_UP is
// added.
bool BringLoopbackUp() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  ifreq req{};
  std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd, SIOCGIFFLAGS, &req) == 0;
  req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
  ok = ok && ioctl(fd, SIOCSIFFLAGS, &req) == 0;
  close(fd);
  return ok;
}

}  // namespace

namespace st {

bool InPrivateNet() {
  return g_InPrivateNet;
}

bool AddVethPair(const std::string &a, const std::string &b) {
  std::string cmd = "ip link add " + a + " type veth peer name " + b + " && ip link set " + a +
                    " up && ip link set " + b + " up";
  // The flag is tested first, so outside the private namespace the command never runs and the
  // machine's own interfaces stay unchanged.
  return g_InPrivateNet && std::system(cmd.c_str()) == 0;
}

}  // namespace st

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  // Still single-threaded here, so the whole process moves.
  if (geteuid() == 0 && unshare(CLONE_NEWNET) == 0) {
    g_InPrivateNet = BringLoopbackUp();
    if (!g_InPrivateNet) std::fprintf(stderr, "could not bring lo up in the private namespace\n");
  }
  return RUN_ALL_TESTS();
}
