#include "mib_snmpd.h"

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

namespace mt {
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

std::string SnmpdConfig(const std::string &script, const std::string &data) {
  std::string handler = "/usr/bin/python3 " + script + " " + data + "\n";
  return "rocommunity public 127.0.0.1\nrocommunity6 public ::1\n"
         "rocommunity s3cret 127.0.0.1\nrocommunity6 s3cret ::1\n"
         "pass_persist -p 1 .1.3.6.1.2.1.43 " +
         handler + "pass_persist -p 1 .1.3.6.1.2.1.25.3 " + handler;
}

MibSnmpd::MibSnmpd(const std::string &data) {
  SetData(data);
  const std::string script = kt::SourceDir() + "/tests/printer_mib/mib_agent.py";
  kt::WriteFile(dir_.file("snmpd.conf"), SnmpdConfig(script, dir_.file("mib.data")));
  const std::string persistent = dir_.file("persist");
  const std::string conf = dir_.file("snmpd.conf");
  const std::string log = dir_.file("snmpd.log");
  pid_ = fork();
  if (pid_ == 0) {
    setenv("SNMP_PERSISTENT_DIR", persistent.c_str(), 1);
    setenv("MIBS", "", 1);
    FILE *f = freopen(log.c_str(), "w", stdout);
    (void)f;
    dup2(1, 2);
    // The agent's own Host Resources tables stay out, so only the test's values are served.
    execl("/usr/sbin/snmpd", "snmpd", "-f", "-Lo", "-C", "-I", "-hr_device,hr_other,hr_print", "-c",
          conf.c_str(), "udp:127.0.0.1:161,udp6:[::1]:161", static_cast<char *>(nullptr));
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!PortTaken()) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_ || std::chrono::steady_clock::now() > deadline) {
      error_ = "snmpd did not come up: " + kt::ReadFile(log);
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

MibSnmpd::~MibSnmpd() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

void MibSnmpd::SetData(const std::string &data) {
  // Written aside and renamed, so the handler never reads half a file.
  kt::WriteFile(dir_.file("mib.data.new"), data);
  std::rename(dir_.file("mib.data.new").c_str(), dir_.file("mib.data").c_str());
}

}  // namespace mt
