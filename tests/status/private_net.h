// SPDX-License-Identifier: Apache-2.0
// The network tests run in a network namespace of their own: the binary's main moves the
// process into a fresh one (with lo up) before any test runs, so port 161 is free and
// nothing reaches the machine's network. Each CTest case is its own process and namespace.
#ifndef TESTS_STATUS_PRIVATE_NET_H
#define TESTS_STATUS_PRIVATE_NET_H

#include <string>

namespace st {

// True when main entered a private network namespace.
bool InPrivateNet();
// Adds a veth pair (two more interfaces) to the private namespace; false on failure.
bool AddVethPair(const std::string &a, const std::string &b);

}  // namespace st

// Skips unless root and inside the private namespace.
#define ST_REQUIRE_PRIVATE_NET()                                             \
  do {                                                                       \
    KT_REQUIRE_ROOT();                                                       \
    if (!st::InPrivateNet()) GTEST_SKIP() << "no private network namespace"; \
  } while (0)

#endif
