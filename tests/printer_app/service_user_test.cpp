// SPDX-License-Identifier: Apache-2.0
// Which command lines run the server: only those take the lock, make the spool and leave
// root.
#include "service_user.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PrinterAppServiceUser, OnlyTheServerSubcommandServes) {
  struct Case {
    std::vector<std::string> args;
    bool server;
  };
  const Case cases[] = {
      {{"server"}, true},
      {{"server", "-o", "log-file=-"}, true},
      {{"-o", "server-port=8631", "server"}, true},
      {{"drivers"}, false},
      {{"-o", "spool-directory=server", "drivers"}, false},
      {{"-d", "server", "jobs"}, false},  // a printer named server
      {{"submit", "server"}, false},      // a file named server
      {{}, false},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = c.args;
    std::vector<char *> argv = {const_cast<char *>("kavren-printer-app")};
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_EQ(c.server, kpa::IsServerCommand(static_cast<int>(argv.size()) - 1, argv.data()))
        << testing::PrintToString(c.args);
  }
}

}  // namespace
