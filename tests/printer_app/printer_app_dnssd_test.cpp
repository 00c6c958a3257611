// SPDX-License-Identifier: Apache-2.0
// DNS-SD between two hosts, each a set of namespaces (network, mounts with a /run of its own,
// host name) with its own D-Bus and Avahi, joined by a veth pair: this test process is the
// server's host (kvA), a child holds the client's (kvB). From kvB, avahi-browse, ippfind and
// driverless see the printer's services: the TXT record's keys (the model's usb_MFG and
// usb_MDL, no Mopria claim), the subtypes, and a UUID that is printer-uuid and stays the same
// across a new host name and a restart; a service name taken on the network is renamed, with
// the same record.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <sstream>
#include <thread>

#include "app_harness.h"
#include "private_net.h"
#include "process.h"

namespace {

using Txt = std::map<std::string, std::string>;

// A resolved service as avahi-browse -p reports it.
struct Service {
  std::string name, host, port;
  Txt txt;
};

// avahi-browse -p escapes a name's dots, spaces and the like as \DDD (decimal).
std::string Unescape(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const bool escape = s[i] == '\\' && i + 3 < s.size() &&
                        std::all_of(s.begin() + i + 1, s.begin() + i + 4, [](char c) {
                          return std::isdigit(static_cast<unsigned char>(c));
                        });
    out += escape ? static_cast<char>(std::stoi(s.substr(i + 1, 3))) : s[i];
    if (escape) i += 3;
  }
  return out;
}

// "=;iface;IPv4;name;type;domain;host;address;port;"k=v" "k=v"..." lines.
std::vector<Service> ParseBrowse(const std::string &out) {
  std::vector<Service> services;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    size_t at = 0;
    for (int i = 0; i < 9 && at != std::string::npos; ++i) {
      size_t semi = line.find(';', at);
      f.push_back(line.substr(at, semi == std::string::npos ? semi : semi - at));
      at = semi == std::string::npos ? semi : semi + 1;
    }
    if (f.size() < 9 || f[0] != "=" || f[2] != "IPv4" || at == std::string::npos) continue;
    Service s{Unescape(f[3]), f[6], f[8], {}};
    const std::string txt = line.substr(at);
    for (size_t q = txt.find('"'); q != std::string::npos; q = txt.find('"', q)) {
      size_t end = txt.find('"', q + 1);
      if (end == std::string::npos) break;
      const std::string entry = txt.substr(q + 1, end - q - 1);
      const size_t eq = entry.find('=');
      s.txt[entry.substr(0, eq)] = eq == std::string::npos ? "" : entry.substr(eq + 1);
      q = end + 1;
    }
    services.push_back(s);
  }
  return services;
}

// A daemon of the test that ends with the test process; SIGTERM and a wait when it goes.
class Daemon {
 public:
  Daemon(const std::vector<std::string> &argv, const std::string &log) {
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);  // the client host's holder blocks SIGTERM
      int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      std::vector<char *> args;
      for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      args.push_back(nullptr);
      execv(args[0], args.data());
      _exit(127);
    }
  }
  ~Daemon() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Daemon(const Daemon &) = delete;
  Daemon &operator=(const Daemon &) = delete;

 private:
  pid_t pid_ = -1;
};

bool WaitFor(const std::function<bool()> &done, double seconds = 30) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return done();
}

// Avahi on the veth interface only, IPv4, nothing of the machine's configuration.
std::string WriteAvahiConf(const kt::TempDir &dir, const std::string &name,
                           const std::string &interface) {
  const std::string path = dir.file(name + ".conf");
  kt::WriteFile(path, "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" + interface +
                          "\nenable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
                          "[publish]\npublish-workstation=no\npublish-hinfo=no\n");
  return path;
}

// The namespaces' own /run (D-Bus and Avahi keep their sockets and pid files there) and host
// name; for the calling process, which must have no other thread.
bool EnterHost(const std::string &hostname) {
  return unshare(CLONE_NEWNS | CLONE_NEWUTS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") == 0 && mkdir("/run/dbus", 0755) == 0 &&
         mkdir("/run/avahi-daemon", 0755) == 0 &&
         sethostname(hostname.data(), hostname.size()) == 0;
}

// A system bus at the usual socket that stays root (a bus that changes its user loses the
// parent-death signal and could outlive the test), with the packages' policies.
std::vector<std::string> DbusArgs(const kt::TempDir &dir) {
  const std::string conf = dir.file("system-bus.conf");
  kt::WriteFile(
      conf,
      "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
      "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
      "<busconfig>\n <type>system</type>\n"
      " <listen>unix:path=/run/dbus/system_bus_socket</listen>\n"
      " <auth>EXTERNAL</auth>\n"
      " <policy context=\"default\">\n  <allow user=\"*\"/>\n  <allow own=\"*\"/>\n"
      "  <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
      "  <allow receive_sender=\"*\"/>\n </policy>\n"
      " <includedir>/usr/share/dbus-1/system.d</includedir>\n"
      " <includedir>/etc/dbus-1/system.d</includedir>\n</busconfig>\n");
  return {"/usr/bin/dbus-daemon", "--config-file=" + conf, "--nofork", "--nopidfile"};
}
std::vector<std::string> AvahiArgs(const std::string &conf) {
  return {"/usr/sbin/avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits", "-f", conf};
}

// The client's host: a child in namespaces of its own (network too) with D-Bus and Avahi,
// which it ends when it is told to.
class ClientHost {
 public:
  ClientHost(const kt::TempDir &dir, const std::string &hostname) {
    const std::string conf = WriteAvahiConf(dir, hostname, "kvb");
    const std::string dbusLog = dir.file(hostname + "-dbus.log");
    log_ = dir.file(hostname + "-avahi.log");
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      sigset_t term;
      sigemptyset(&term);
      sigaddset(&term, SIGTERM);
      sigprocmask(SIG_BLOCK, &term, nullptr);
      if (unshare(CLONE_NEWNET) != 0 || !EnterHost(hostname)) _exit(1);
      {
        Daemon dbus(DbusArgs(dir), dbusLog);
        if (!WaitFor([] { return access("/run/dbus/system_bus_socket", F_OK) == 0; }, 10)) _exit(1);
        Daemon avahi(AvahiArgs(conf), log_);
        if (write(ready[1], "1", 1) != 1) _exit(1);
        int sig = 0;
        sigwait(&term, &sig);
      }
      _exit(0);
    }
    close(ready[1]);
    char c = 0;
    ok_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
  }
  ~ClientHost() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  bool ok() const { return ok_; }
  pid_t pid() const { return pid_; }
  std::string log() const { return kt::ReadFile(log_); }
  kt::ProcessResult Run(std::vector<std::string> argv) const {
    kt::ProcessOptions opt;
    opt.argv = {"/usr/bin/nsenter", "-t", std::to_string(pid_), "-n", "-m", "-u"};
    opt.argv.insert(opt.argv.end(), argv.begin(), argv.end());
    opt.inheritEnv = true;
    return kt::RunProcess(opt);
  }
  // The resolved IPv4 services of type (a subtype too) that avahi-browse sees. A look lasts at
  // most 10 s: avahi-browse -t was seen waiting for ever on a resolver once the server's host
  // had changed its name, and the caller's wait only counts between looks.
  std::vector<Service> Browse(const std::string &type) const {
    return ParseBrowse(Run({"/usr/bin/timeout", "10", "/usr/bin/avahi-browse", "-rtpk", type}).out);
  }
  // Waits until a service of type named name resolves on host (and port, when given); its
  // record.
  bool WaitForService(const std::string &type, const std::string &name, const std::string &host,
                      Service *found, const std::string &port = "") const {
    return WaitFor([&] {
      for (const Service &s : Browse(type))
        if (s.name == name && s.host == host && (port.empty() || s.port == port))
          return *found = s, true;
      return false;
    });
  }

 private:
  pid_t pid_ = -1;
  bool ok_ = false;
  std::string log_;
};

class DnssdTest : public testing::Test {
 protected:
  void SetUp() override {
    ST_REQUIRE_PRIVATE_NET();
    for (const char *tool :
         {"/usr/sbin/avahi-daemon", "/usr/bin/dbus-daemon", "/usr/bin/avahi-browse",
          "/usr/bin/avahi-publish", "/usr/bin/avahi-set-host-name", "/usr/bin/ippfind",
          "/usr/bin/driverless"})
      if (access(tool, X_OK) != 0)
        GTEST_SKIP() << tool << " is missing (avahi-daemon, avahi-utils, dbus, cups-filters)";
    // Still the only thread here: the namespaces apply to the whole process and to the server.
    if (!EnterHost("kvA")) GTEST_SKIP() << "no mount or UTS namespace for the server's host";
    dbus_ = std::make_unique<Daemon>(DbusArgs(dir_), dir_.file("kvA-dbus.log"));
    ASSERT_TRUE(WaitFor([] { return access("/run/dbus/system_bus_socket", F_OK) == 0; }, 10));
    other_ = std::make_unique<ClientHost>(dir_, "kvB");
    ASSERT_TRUE(other_->ok());
    const std::string b = std::to_string(other_->pid());
    const std::string link = "ip link add kva type veth peer name kvb netns " + b +
                             " && ip addr add 10.231.9.1/24 dev kva && ip link set kva up";
    const std::string peer =
        "nsenter -t " + b + " -n sh -c 'ip addr add 10.231.9.2/24 dev kvb && ip link set kvb up'";
    ASSERT_EQ(0, std::system((link + " && " + peer).c_str()));
    avahi_ = std::make_unique<Daemon>(AvahiArgs(WriteAvahiConf(dir_, "kvA", "kva")), AvahiLog());
    printer_ = std::make_unique<kt::SocketPrinter>(dir_.path());
    for (const auto &log : {AvahiLog(), dir_.file("kvB-avahi.log")})
      ASSERT_TRUE(WaitFor([&] {
        return kt::ReadFile(log).find("Server startup complete") != std::string::npos;
      })) << kt::ReadFile(log);
  }
  std::string AvahiLog() const { return dir_.file("kvA-avahi.log"); }
  // The server as the unit runs it: every address, TLS on.
  void StartServer() {
    app_ = std::make_unique<kt::PrinterApp>(
        std::map<std::string, std::string>{},
        std::vector<std::string>{"listen-hostname=", "server-options="});
    ASSERT_TRUE(app_->ok()) << app_->log();
  }
  std::string PrinterUuid() const {
    const std::string urn = app_->PrinterAttribute("kv", "printer-uuid");
    return urn.rfind("urn:uuid:", 0) == 0 ? urn.substr(9) : "";
  }

  kt::TempDir dir_{"kvdnssd"};
  std::unique_ptr<Daemon> dbus_, avahi_;
  std::unique_ptr<ClientHost> other_;
  std::unique_ptr<kt::SocketPrinter> printer_;  // a thread: made once the namespaces are
  std::unique_ptr<kt::PrinterApp> app_;
};

// Every key PAPPL 1.3.1 gives a printer's IPP services, and the model's USB keys; no
// mopria-certified.
const char *const kKeys[] = {"rp",     "ty",       "adminurl", "note",     "pdl",
                             "kind",   "UUID",     "URF",      "TLS",      "Color",
                             "Duplex", "txtvers",  "qtotal",   "priority", "product",
                             "Fax",    "PaperMax", "Scan",     "usb_MFG",  "usb_MDL"};

std::vector<std::string> Keys(const Txt &txt) {
  std::vector<std::string> keys;
  for (const auto &[k, v] : txt) keys.push_back(k);
  return keys;
}

TEST_F(DnssdTest, RecordHasTheModelsKeysAndTheUuidOutlivesANewHostNameAndARestart) {
  StartServer();
  ASSERT_TRUE(app_->AddPrinter("kv", "kavren_tx460w", printer_->uri())) << app_->log();
  const std::string uuid = PrinterUuid();
  ASSERT_FALSE(uuid.empty()) << app_->log();

  // Found from the other host at once, over ipp and ipps, with the same record.
  Service ipp, ipps;
  ASSERT_TRUE(other_->WaitForService("_ipp._tcp", "kv", "kvA.local", &ipp))
      << app_->log() << other_->log();
  ASSERT_TRUE(other_->WaitForService("_ipps._tcp", "kv", "kvA.local", &ipps));
  std::vector<std::string> expected(std::begin(kKeys), std::end(kKeys));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, Keys(ipp.txt));
  EXPECT_EQ(ipp.txt, ipps.txt);
  for (const auto &[key, value] : Txt{{"rp", "ipp/print/kv"},
                                      {"ty", "Kavren TX460W"},
                                      {"UUID", uuid},
                                      {"usb_MFG", "Kavren"},
                                      {"usb_MDL", "TX460W"},
                                      {"TLS", "1.2"}})
    EXPECT_EQ(value, ipp.txt[key]) << key;
  EXPECT_EQ(std::to_string(app_->port()), ipp.port);
  for (const char *subtype :
       {"_print._sub._ipp._tcp", "_universal._sub._ipps._tcp", "_printer._sub._http._tcp"}) {
    Service s;
    EXPECT_TRUE(other_->WaitForService(subtype, "kv", "kvA.local", &s)) << subtype;
  }
  // A new host name: the services move to it, with the same UUID.
  ASSERT_EQ(0, sethostname("kvA2", 4));
  ASSERT_EQ(0, std::system("avahi-set-host-name kvA2"));
  ASSERT_TRUE(other_->WaitForService("_ipp._tcp", "kv", "kvA2.local", &ipp)) << app_->log();
  EXPECT_EQ(uuid, ipp.txt["UUID"]);
  // And after a restart (on another port), where PAPPL alone made the UUID anew.
  ASSERT_TRUE(app_->Restart()) << app_->log();
  EXPECT_EQ(uuid, PrinterUuid());
  ASSERT_TRUE(
      other_->WaitForService("_ipp._tcp", "kv", "kvA2.local", &ipp, std::to_string(app_->port())))
      << app_->log();
  EXPECT_EQ(uuid, ipp.txt["UUID"]);
  EXPECT_EQ("TX460W", ipp.txt["usb_MDL"]);
  // Driverless clients find and resolve it by the same record.
  kt::ProcessResult found = other_->Run(
      {"/usr/bin/ippfind", "-T", "3", "_ipp._tcp", "--txt-usb_MDL", "TX460W", "-x", "/bin/echo",
       "{service_name} {service_hostname} {service_port} {txt_UUID}", ";"});
  EXPECT_EQ("kv kvA2.local " + std::to_string(app_->port()) + " " + uuid + "\n", found.out)
      << found.err;
  kt::ProcessResult driverless = other_->Run({"/usr/bin/timeout", "30", "/usr/bin/driverless"});
  EXPECT_NE(std::string::npos, driverless.out.find("://kv._ipp")) << driverless.out;
}

// A name another host advertises: PAPPL's renaming after the collision ("kv (last six of the
// UUID)") keeps the application's record.
TEST_F(DnssdTest, ATakenNameIsRenamedWithTheSameRecord) {
  Daemon taken({"/usr/bin/nsenter", "-t", std::to_string(other_->pid()), "-n", "-m", "-u",
                "/usr/bin/avahi-publish", "-s", "kv", "_ipp._tcp", "631"},
               dir_.file("publish.log"));
  Service theirs;
  ASSERT_TRUE(other_->WaitForService("_ipp._tcp", "kv", "kvB.local", &theirs));
  StartServer();
  ASSERT_TRUE(app_->AddPrinter("kv", "kavren_tx460w", printer_->uri())) << app_->log();
  const std::string uuid = PrinterUuid();
  ASSERT_EQ(36u, uuid.size()) << app_->log();
  std::string tail = uuid.substr(30);
  for (char &c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  Service ours;
  ASSERT_TRUE(other_->WaitForService("_ipp._tcp", "kv (" + tail + ")", "kvA.local", &ours))
      << app_->log();
  EXPECT_EQ(uuid, ours.txt["UUID"]);
  EXPECT_EQ("TX460W", ours.txt["usb_MDL"]);
  EXPECT_EQ(0u, ours.txt.count("mopria-certified"));
}

}  // namespace
