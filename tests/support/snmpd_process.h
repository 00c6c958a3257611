// SPDX-License-Identifier: Apache-2.0
// A real net-snmp agent (snmpd) in the foreground on 127.0.0.1:161 and [::1]:161, for tests
// that run inside a private network namespace. Ready once it holds both ports; stopped with
// SIGTERM when the object goes.
#ifndef TESTS_SUPPORT_SNMPD_PROCESS_H
#define TESTS_SUPPORT_SNMPD_PROCESS_H

#include <string>
#include <vector>

namespace kt {

class SnmpdProcess {
 public:
  // Runs snmpd with the configuration file conf, its persistent state in persistentDir and
  // its log in log; extraArgs go before "-c conf".
  SnmpdProcess(const std::string &conf, const std::string &persistentDir, const std::string &log,
               const std::vector<std::string> &extraArgs = {});
  ~SnmpdProcess();
  SnmpdProcess(const SnmpdProcess &) = delete;
  SnmpdProcess &operator=(const SnmpdProcess &) = delete;

  bool ok() const { return pid_ > 0; }
  // Why it did not come up (with its log).
  const std::string &error() const { return error_; }

 private:
  int pid_ = -1;
  std::string error_;
};

}  // namespace kt

#endif
