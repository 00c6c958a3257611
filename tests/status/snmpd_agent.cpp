// SPDX-License-Identifier: Apache-2.0
#include "snmpd_agent.h"

namespace st {

namespace {

// Runs an snmpd that passes the status OID to a Python handler, which answers from a value file.
// The handler flushes each reply because its output is a pipe, and reads the argument lines of
// get, getnext and set so that the exchange stays in step.
constexpr char kHandler[] = R"(import sys
OID = '.1.3.6.1.4.1.39817.886.300.369.8531.1.1.0'
for line in sys.stdin:
    cmd = line.strip()
    if cmd == 'PING': print('PONG', flush=True)
    elif cmd in ('get', 'getnext'):
        oid = sys.stdin.readline().strip()
        if cmd == 'get' and oid == OID:
            print(OID, 'string', open(sys.argv[1]).read().strip(), sep='\n', flush=True)
        else: print('NONE', flush=True)
    elif cmd == 'set':
        sys.stdin.readline(); sys.stdin.readline(); print('not-writable', flush=True)
)";

}  // namespace

// The three files must exist before snmpd_ is created from them. On destruction snmpd_ goes before
// dir_, because it is declared after it.
SnmpdAgent::SnmpdAgent(const std::string &value) {
  SetValue(value);
  kt::WriteFile(dir_.file("pp.py"), kHandler);
  kt::WriteFile(dir_.file("snmpd.conf"),
                "rocommunity public 127.0.0.1\nrocommunity6 public ::1\n"
                "pass_persist .1.3.6.1.4.1.39817.886.300.369.8531.1.1 /usr/bin/python3 " +
                    dir_.file("pp.py") + " " + dir_.file("value.txt") + "\n");
  snmpd_ = std::make_unique<kt::SnmpdProcess>(dir_.file("snmpd.conf"), dir_.file("persist"),
                                              dir_.file("snmpd.log"));
}

SnmpdAgent::~SnmpdAgent() = default;

void SnmpdAgent::SetValue(const std::string &value) {
  kt::WriteFile(dir_.file("value.txt"), value + "\n");
}

}  // namespace st
