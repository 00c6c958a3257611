// SPDX-License-Identifier: Apache-2.0
#include "snmpd_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "paths.h"

namespace kt {
namespace {

// True once a socket of this network namespace holds UDP port 161 on IPv6 (snmpd binds
// [::1]:161 after 127.0.0.1:161). Read from /proc, not probed with a bind of its own: a probe
// that holds the port for a moment can take it from snmpd just as snmpd binds it.
bool PortTaken() {
  std::ifstream in("/proc/net/udp6");
  std::string line;
  std::getline(in, line);  // the column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local;
    fields >> slot >> local;
    if (local.size() > 5 && local.compare(local.size() - 5, 5, ":00A1") == 0) return true;
  }
  return false;
}

}  // namespace

SnmpdProcess::SnmpdProcess(const std::string &conf, const std::string &persistentDir,
                           const std::string &log, const std::vector<std::string> &extraArgs) {
  std::vector<std::string> args = {"snmpd", "-f", "-Lo", "-C"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  args.insert(args.end(), {"-c", conf, "udp:127.0.0.1:161,udp6:[::1]:161"});
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    setenv("SNMP_PERSISTENT_DIR", persistentDir.c_str(), 1);
    setenv("MIBS", "", 1);
    FILE *f = freopen(log.c_str(), "w", stdout);
    (void)f;
    dup2(1, 2);
    execv("/usr/sbin/snmpd", argv.data());
    _exit(127);
  }
  // Generous: under a loaded sanitizer run snmpd and its handler can take seconds to start.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!PortTaken()) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
      error_ = "snmpd did not come up: " + ReadFile(log);
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

SnmpdProcess::~SnmpdProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

}  // namespace kt
