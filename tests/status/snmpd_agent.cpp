#include "snmpd_agent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace st {

namespace {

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

// True once something holds [::1]:161 (the agent binds it after 127.0.0.1:161).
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

SnmpdAgent::SnmpdAgent(const std::string &value) {
  SetValue(value);
  kt::WriteFile(dir_.file("pp.py"), kHandler);
  kt::WriteFile(dir_.file("snmpd.conf"),
                "rocommunity public 127.0.0.1\nrocommunity6 public ::1\n"
                "pass_persist .1.3.6.1.4.1.39817.886.300.369.8531.1.1 /usr/bin/python3 " +
                    dir_.file("pp.py") + " " + dir_.file("value.txt") + "\n");
  std::string persistent = dir_.file("persist");
  std::string conf = dir_.file("snmpd.conf");
  std::string log = dir_.file("snmpd.log");
  pid_ = fork();
  if (pid_ == 0) {
    setenv("SNMP_PERSISTENT_DIR", persistent.c_str(), 1);
    setenv("MIBS", "", 1);
    FILE *f = freopen(log.c_str(), "w", stdout);
    (void)f;
    dup2(1, 2);
    execl("/usr/sbin/snmpd", "snmpd", "-f", "-Lo", "-C", "-c", conf.c_str(),
          "udp:127.0.0.1:161,udp6:[::1]:161", static_cast<char *>(nullptr));
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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

SnmpdAgent::~SnmpdAgent() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

void SnmpdAgent::SetValue(const std::string &value) {
  kt::WriteFile(dir_.file("value.txt"), value + "\n");
}

}  // namespace st
