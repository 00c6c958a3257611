// SPDX-License-Identifier: Apache-2.0
// A real net-snmp agent answering the status OID on 127.0.0.1:161 and [::1]:161 through
// a pass_persist handler that rereads the value file on every request.
#ifndef TESTS_STATUS_SNMPD_AGENT_H
#define TESTS_STATUS_SNMPD_AGENT_H

#include <memory>
#include <string>

#include "paths.h"
#include "snmpd_process.h"

namespace st {

class SnmpdAgent {
 public:
  explicit SnmpdAgent(const std::string &value);
  ~SnmpdAgent();
  SnmpdAgent(const SnmpdAgent &) = delete;
  SnmpdAgent &operator=(const SnmpdAgent &) = delete;

  bool ok() const { return snmpd_->ok(); }
  const std::string &error() const { return snmpd_->error(); }
  void SetValue(const std::string &value);

 private:
  kt::TempDir dir_{"st-snmpd"};
  std::unique_ptr<kt::SnmpdProcess> snmpd_;
};

}  // namespace st

#endif
