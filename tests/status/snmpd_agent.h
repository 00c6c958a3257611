// A real net-snmp agent answering the status OID on 127.0.0.1:161 and [::1]:161 through
// a pass_persist handler that rereads the value file on every request.
#ifndef TESTS_STATUS_SNMPD_AGENT_H
#define TESTS_STATUS_SNMPD_AGENT_H

#include <string>

#include "paths.h"

namespace st {

class SnmpdAgent {
 public:
  explicit SnmpdAgent(const std::string &value);
  ~SnmpdAgent();
  SnmpdAgent(const SnmpdAgent &) = delete;
  SnmpdAgent &operator=(const SnmpdAgent &) = delete;

  bool ok() const { return pid_ > 0; }
  const std::string &error() const { return error_; }
  void SetValue(const std::string &value);

 private:
  kt::TempDir dir_{"st-snmpd"};
  int pid_ = -1;
  std::string error_;
};

}  // namespace st

#endif
