// SPDX-License-Identifier: Apache-2.0
#include "snmpd_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "paths.h"

namespace kt {
namespace {

// True once something holds [::1]:161 (snmpd binds it after 127.0.0.1:161).
bool PortTaken() {
  int fd = socket(AF_INET6, SOCK_DGRAM, 0);
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_port = htons(161);
  a.sin6_addr = in6addr_loopback;
  bool taken = bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0;
  close(fd);
  return taken;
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
