// SPDX-License-Identifier: Apache-2.0
// GetIPFromURI and the new-CUPS test of the pre-check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "precheck.h"

namespace {

// Table-driven checks of two small helpers: GetIPFromURI, which copies the host out of a device
// URI, and IsNewCups, which sorts version strings. Each URI case gives the text, the expected kind
// of result and the expected buffer content afterwards.
struct UriCase {
  const char *name;
  std::string uri;
  int result;
  std::string host;  // expected buffer content ("keep" when unchanged)
};

class StatusGetIPFromURI : public testing::TestWithParam<UriCase> {};

// The buffer starts out as "keep", so a failed call that wrote to it would be caught. Results are
// compared only as zero or non-zero, so the exact failure value is left open.
TEST_P(StatusGetIPFromURI, TakesTheHostPart) {
  const UriCase &c = GetParam();
  char host[kHostBufferSize];
  std::strcpy(host, "keep");
  EXPECT_EQ(GetIPFromURI(c.uri.c_str(), host) != 0, c.result != 0);
  EXPECT_STREQ(host, c.host.c_str());
}

// A host of 255 characters takes 256 bytes with its terminator and is accepted. One character more
// is rejected whole, not truncated.
INSTANTIATE_TEST_SUITE_P(
    Status, StatusGetIPFromURI,
    testing::Values(UriCase{"Socket", "socket://127.0.0.1", 0, "127.0.0.1"},
                    UriCase{"SocketWithPort", "socket://192.168.1.20:9100", 0, "192.168.1.20"},
                    UriCase{"IppName", "ipp://printer.example:631/ipp/print", 0, "printer.example"},
                    UriCase{"Ipv6Literal", "ipp://[fe80::1]:631/ipp", 0, "fe80::1"},
                    UriCase{"LpdWithUser", "lpd://user@10.0.0.5/queue", 0, "10.0.0.5"},
                    UriCase{"FileHasNoHost", "file:///dev/null", 1, "keep"},
                    UriCase{"Empty", "", 1, "keep"}, UriCase{"Garbage", "::::", 1, "keep"},
                    UriCase{"HostOf255Fits", "socket://" + std::string(255, 'h'), 0,
                            std::string(255, 'h')},
                    UriCase{"HostOf256Skipped", "socket://" + std::string(256, 'h'), 1, "keep"}),
    [](const testing::TestParamInfo<UriCase> &i) { return std::string(i.param.name); });

// The minor version decides: 1.3.9 is new, while 1.2.12 is old despite its high patch number. A
// null version counts as old.
TEST(StatusIsNewCups, OnlyVersionsAfter12) {
  EXPECT_TRUE(IsNewCups("CUPS/2.4.2"));
  EXPECT_TRUE(IsNewCups("CUPS/1.3.9"));
  EXPECT_TRUE(IsNewCups(""));
  EXPECT_FALSE(IsNewCups("CUPS/1.2.12"));
  EXPECT_FALSE(IsNewCups("CUPS/1.1"));
  EXPECT_FALSE(IsNewCups(nullptr));
}

}  // namespace
