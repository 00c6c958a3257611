// SPDX-License-Identifier: Apache-2.0
#include "app_harness.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "process.h"
#include "qx_stream.h"

namespace kt {
namespace {

using Clock = std::chrono::steady_clock;

// Measured on the steady clock, so a change of the system time during a test neither cuts a wait
// short nor stretches it.
double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string AppPath() {
  return BuildDir() + "/printer_app/kavren-printer-app";
}

// True once something accepts TCP connections on the loopback port. Start uses this as its sign
// that the server is up; no IPP request is sent, and the probe connection is closed at once.
bool CanConnect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// The values of a string attribute joined by commas, "a,b" for two. A missing attribute gives an
// empty string, so callers pass the result of ippFindAttribute unchecked, and a value that is no
// string counts as empty.
std::string JoinStrings(ipp_attribute_t *attr) {
  std::string out;
  for (int i = 0; attr && i < ippGetCount(attr); ++i) {
    if (i) out += ",";
    const char *s = ippGetString(attr, i, nullptr);
    out += s ? s : "";
  }
  return out;
}

// One IPP request to the application; nullptr when it did not answer (within 60 s).
ipp_t *Request(int port, ipp_t *request, const char *resource) {
  // The call takes over the request on every path: cupsDoRequest frees it, so only a failed
  // connection has to delete it here. The response belongs to the caller.
  http_t *http =
      httpConnect2("localhost", port, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
  if (!http) {
    ippDelete(request);
    return nullptr;
  }
  httpSetTimeout(http, 60, nullptr, nullptr);  // a server that stops answering fails the call
  ipp_t *response = cupsDoRequest(http, request, resource);
  httpClose(http);
  return response;
}

// A line per process at and below root (its pipes and sockets) and a line per thread (name,
// state and where it sleeps in the kernel): who holds which end of a pipe nobody closes.
std::string ProcessTree(pid_t root) {
  std::string out;
  // A stack of processes still to describe. Each one printed adds its children, so the walk ends
  // when the last process has none left. A process that ends meanwhile only leaves its lines
  // short.
  std::vector<std::string> todo{std::to_string(root)};
  while (!todo.empty()) {
    const std::string dir = "/proc/" + todo.back();
    std::string cmd = ReadFile(dir + "/cmdline");
    std::replace(cmd.begin(), cmd.end(), '\0', ' ');
    out += todo.back() + " " + cmd + "\n   fds:";
    todo.pop_back();
    for (const std::string &fd : ListDir(dir + "/fd")) {
      char target[256];
      // readlink writes no terminating null, so the length it returns bounds the string below.
      ssize_t n = readlink((dir + "/fd/" + fd).c_str(), target, sizeof target);
      if (n > 0 && (target[0] == 'p' || target[0] == 's'))  // pipe:[ino], socket:[ino]
        out += " " + fd + "=" + std::string(target, static_cast<size_t>(n));
    }
    out += "\n";
    for (const std::string &tid : ListDir(dir + "/task")) {
      const std::string task = dir + "/task/" + tid;
      std::string stat = ReadFile(task + "/stat");  // tid (comm) state ...
      // The name in parentheses may itself contain a parenthesis, so the last one closes it. The
      // length runs from the opening parenthesis through the state letter: for "12 (gs) S 1" open
      // is 3 and close is 6, and the 6 characters from there are "(gs) S".
      size_t open = stat.find('('), close = stat.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      out += "   " + tid + " " + stat.substr(open, close - open + 3) + " " +
             ReadFile(task + "/wchan") + "\n";
      // The kernel lists children by the thread that started them, so each thread's file has to be
      // read to find them all.
      std::istringstream children(ReadFile(task + "/children"));
      for (std::string child; children >> child;) todo.push_back(child);
    }
  }
  return out;
}

}  // namespace

// Lets a server that runs as another user write to its folder and its spool folder. An unknown
// user changes nothing. The spool folder must exist by now, which is why the constructor creates
// it before calling Start.
void PrinterApp::GiveFolderTo(const std::string &user) {
  if (passwd *pw = getpwnam(user.c_str()))
    for (const std::string &p : {dir(), dir() + "/spool"})
      (void)!chown(p.c_str(), pw->pw_uid, pw->pw_gid);
}

// Binding to port 0 makes the kernel choose an unused port, which getsockname then reads back. The
// socket is closed before the number is returned, so another process can take the port in between;
// Start therefore tries again with a new one. Returns 0 on failure.
int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    close(fd);
    return 0;
  }
  close(fd);
  return ntohs(a.sin_port);
}

// Listens on the loopback address; port 0 lets the kernel choose, and port_ holds the real number
// afterwards. If any step fails, fd_ becomes -1 and no thread starts, which the destructor allows
// for.
SocketPrinter::SocketPrinter(const std::string &dir, int port) : dir_(dir) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // Lets a test open a fixed port again while connections of an earlier listener on it are still
  // in TIME_WAIT.
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd_, 8) != 0 ||
      getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
    close(fd_);
    fd_ = -1;
    return;
  }
  port_ = ntohs(a.sin_port);
  // Started last, because Run uses fd_ from its first step.
  thread_ = std::thread([this] { Run(); });
}

// The thread is joined before the listening socket is closed, so Run never polls a closed
// descriptor. Its polls last at most 100 ms, which bounds how long it takes to notice stop_.
SocketPrinter::~SocketPrinter() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) close(fd_);
}

// Serves one connection at a time; others wait in the listen backlog. Whatever a client sends
// until it closes becomes one file, conn-0.prn, conn-1.prn and so on in order of acceptance. A
// connection that sends nothing still counts and leaves an empty file.
void SocketPrinter::Run() {
  while (!stop_) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    std::string data;
    char buf[65536];
    while (!stop_) {
      pollfd q{c, POLLIN, 0};
      if (poll(&q, 1, 100) <= 0) continue;
      ssize_t n = read(c, buf, sizeof buf);
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
    }
    close(c);
    std::string name = dir_ + "/conn-" + std::to_string(done_.load()) + ".prn";
    WriteFile(name, data);
    // Counted only after the file is written, so WaitForStreams never reads a file that is still
    // incomplete.
    ++done_;
  }
}

// Returns the first n streams in the order they were accepted, or nothing at all if fewer than n
// are complete in time, so a caller can tell a timeout by the empty result. Streams beyond n are
// left out.
std::vector<std::string> SocketPrinter::WaitForStreams(size_t n, double seconds) {
  auto start = Clock::now();
  while (done_ < n && Since(start) < seconds) Sleep(50);
  std::vector<std::string> out;
  if (done_ < n) return out;
  for (size_t i = 0; i < n; ++i)
    out.push_back(ReadFile(dir_ + "/conn-" + std::to_string(i) + ".prn"));
  return out;
}

// All three variables name the same folder, so whatever a process derives from any of them stays
// inside it.
std::map<std::string, std::string> PrivateServerEnvironment(const std::string &dir) {
  return {{"SNAP_COMMON", dir}, {"TMPDIR", dir}, {"HOME", dir}};
}

PrinterApp::PrinterApp(const std::map<std::string, std::string> &extraEnv,
                       const std::vector<std::string> &serverOptions)
    : serverOptions_(serverOptions) {
  // The layers go from general to specific: the test's own environment, the private folders, the
  // harness settings and last extraEnv, so a test can override any of them, for example
  // KAVREN_FILTER with a capturing filter. Run hands the same map to the command-line calls, so
  // they look in the same folders as the server.
  env_ = CurrentEnvironment();
  // Private control sockets, so parallel tests never meet.
  for (const auto &[k, v] : PrivateServerEnvironment(dir())) env_[k] = v;
  // PAPPL frees little at exit; its leaks are not ours to report.
  env_["ASAN_OPTIONS"] = "detect_leaks=0";
  env_["KAVREN_FILTER"] = AppFilterPath();
  env_["KAVREN_LIBDIR"] = AppColorLibDir();
  for (const auto &[k, v] : extraEnv) env_[k] = v;
  mkdir((dir() + "/spool").c_str(), 0700);
  Start();
}

// Starts the server on a fresh port, up to five times if it exits before it accepts connections.
// The spool, state and log paths stay the same across restarts but the port may not, so a URI
// taken from printerUri before a Restart may be out of date.
void PrinterApp::Start() {
  ok_ = false;
  exited_ = false;
  for (int attempt = 0; attempt < 5 && !ok_; ++attempt) {
    port_ = FreePort();
    std::vector<std::pair<std::string, std::string>> options = {
        {"server-port", std::to_string(port_)},
        {"listen-hostname", "localhost"},
        {"spool-directory", dir() + "/spool"},
        {"state-file", dir() + "/state"},
        {"log-file", dir() + "/log"},
        {"log-level", "debug"},
        {"server-options", "no-tls"}};
    if (geteuid() == 0) options.emplace_back("user", "root");
    // An option given by the test replaces the default of the same name, and an empty value
    // removes it: "log-level=info" takes the place of "debug", while "server-options=" drops
    // "no-tls". Only the first "=" separates name and value, so a value may contain more of them.
    for (const std::string &o : serverOptions_) {
      size_t eq = o.find('=');
      std::string name = o.substr(0, eq), value = eq == std::string::npos ? "" : o.substr(eq + 1);
      auto same = [&](const auto &p) { return p.first == name; };
      options.erase(std::remove_if(options.begin(), options.end(), same), options.end());
      if (!value.empty()) options.emplace_back(name, value);
      // Changing the owner needs root, and a server that stays root needs no change.
      if (name == "user" && geteuid() == 0 && value != "root") GiveFolderTo(value);
    }
    std::vector<std::string> args = {AppPath(), "server"};
    for (const auto &[name, value] : options) args.insert(args.end(), {"-o", name + "=" + value});
    // The pointers lead into the strings of args, and envp below into envs, so both vectors must
    // be complete before their pointers are taken and must not change until execve.
    std::vector<char *> argv;
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envs;
    for (const auto &[k, v] : env_) envs.push_back(k + "=" + v);
    std::vector<char *> envp;
    for (auto &e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string out = dir() + "/server.out";
    // fork + exec rather than posix_spawn: the server must end with the test process, even
    // when a test crashes.
    const pid_t parent = getpid();
    // The arguments and the environment are built before the fork because the test process may
    // have other threads, such as that of a SocketPrinter. A lock one of them holds stays locked
    // in the child, so the child makes only plain system calls until execve.
    pid_t pid = fork();
    if (pid < 0) return;
    if (pid == 0) {
      // Linux sends this signal when the thread that forked ends, not only when the whole process
      // does, so Start should be called from a thread that outlives the server. The setting
      // survives execve.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // If the test process ended between fork and prctl, the signal would never come. The
      // parent's id was read before the fork, so a different one here means just that.
      if (getppid() != parent) _exit(127);
      // Appending keeps the output of earlier attempts and of the server before a Restart, and
      // log() shows all of it. The descriptor itself closes on execve, but its copies on 1 and 2
      // stay open.
      int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    pid_ = pid;
    auto start = Clock::now();
    while (Since(start) < 60) {
      int status;
      // Checked before the connection: once the server has exited, whatever answers on this port
      // is another process and must not pass for it.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {  // exited: the port was taken
        pid_ = -1;
        break;
      }
      if (CanConnect(port_)) {
        ok_ = true;
        break;
      }
      Sleep(20);
    }
  }
}

// A test has checked what it checks by now: the server gets a few seconds to end, not the
// 60 s PAPPL gives a job that still waits for its device, and is then killed.
PrinterApp::~PrinterApp() {
  Stop(5);
}

// Asks with SIGTERM and, once the timeout has passed, ends the server with SIGKILL. Returns true
// only if no SIGKILL was needed, and false as well if there was nothing to stop, so a second call
// does no harm.
bool PrinterApp::Stop(double timeout) {
  if (pid_ <= 0 || exited_) return false;
  kill(pid_, SIGTERM);
  auto start = Clock::now();
  int status = 0;
  bool byItself = true;
  for (;;) {
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno != EINTR)) break;
    if (Since(start) > timeout) {
      kill(pid_, SIGKILL);
      // This wait may block, since SIGKILL cannot be caught or ignored. It also collects the
      // process, so no zombie is left behind.
      waitpid(pid_, &status, 0);
      byItself = false;
      break;
    }
    Sleep(20);
  }
  // From here on the process id may belong to another process. exited_ keeps Stop and running from
  // using it again, until Start resets it.
  exited_ = true;
  exitStatus_ = status;
  return byItself;
}

// The result of Stop is ignored, as a server that has already ended may be started again too. The
// folder and its state file are kept; only ok_ tells whether the new server accepts connections.
bool PrinterApp::Restart() {
  Stop();
  Start();
  return ok_;
}

// Asking also collects a server that has ended. waitpid reports an exit status only once, so it is
// stored here for log(), and later calls answer from exited_.
bool PrinterApp::running() const {
  if (pid_ <= 0 || exited_) return false;
  int status;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  exited_ = true;
  exitStatus_ = status;
  return false;
}

// Everything that helps to explain a failure: the server's log, its output, how it ended, and the
// process lists WaitJob recorded for unfinished jobs.
std::string PrinterApp::log() const {
  std::string text = ReadFile(dir() + "/log");
  if (std::string out = ReadFile(dir() + "/server.out"); !out.empty())
    text += "\n--- server output:\n" + out;
  // Calling running() first matters: it notices an exit that nobody has asked about yet and fills
  // in exitStatus_ for the lines below.
  if (!running() && exited_) {
    text += WIFSIGNALED(exitStatus_)
                ? "\n--- the server was killed by signal " + std::to_string(WTERMSIG(exitStatus_))
                : "\n--- the server exited with status " + std::to_string(WEXITSTATUS(exitStatus_));
  }
  return text + overrun_;
}

std::string PrinterApp::printerUri(const std::string &printer) const {
  return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/" + printer;
}

// Runs the application as a command-line client and waits for it. The environment is the server's
// own, including its private folders.
PrinterApp::Result PrinterApp::Run(const std::vector<std::string> &args) const {
  ProcessOptions opt;
  opt.argv = {AppPath()};
  for (const auto &a : args) opt.argv.push_back(a);
  opt.env = env_;
  ProcessResult r = RunProcess(opt);
  return {r.status, r.out, r.err};
}

bool PrinterApp::AddPrinter(const std::string &name, const std::string &driver,
                            const std::string &uri) {
  return Run({"add", "-d", name, "-m", driver, "-v", uri}).status == 0;
}

// Returns the job id, or 0 if the command failed or printed no dash. The id is what follows the
// last dash of the output, so a queue name may contain dashes too: "my-queue-12" gives 12. err
// receives the output as well as the errors, on success too.
int PrinterApp::Submit(const std::string &printer, const std::string &file,
                       const std::string &options, std::string *err) {
  std::vector<std::string> args = {"submit", "-d", printer};
  if (!options.empty()) args.insert(args.end(), {"-o", options});
  args.push_back(file);
  Result r = Run(args);
  if (err) *err = r.out + r.err;
  size_t dash = r.out.rfind('-');
  if (r.status != 0 || dash == std::string::npos) return 0;
  return std::atoi(r.out.c_str() + dash + 1);
}

// Asks the server once, without waiting. If it does not answer, the status keeps its defaults, and
// an attribute missing from the response leaves its number at the default too.
JobStatus PrinterApp::Job(const std::string &printer, int jobId) const {
  ipp_t *rq = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
  std::string uri = printerUri(printer);
  ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddInteger(rq, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", jobId);
  ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
  ipp_t *rs = Request(port_, rq, ("/ipp/print/" + printer).c_str());
  JobStatus s;
  if (!rs) return s;
  if (ipp_attribute_t *a = ippFindAttribute(rs, "job-state", IPP_TAG_ENUM))
    s.state = ippGetInteger(a, 0);
  s.reasons = JoinStrings(ippFindAttribute(rs, "job-state-reasons", IPP_TAG_KEYWORD));
  ipp_attribute_t *m = ippFindAttribute(rs, "job-printer-state-message", IPP_TAG_TEXT);
  // The printer's message for the job is preferred; the job's own state message is used only when
  // that attribute is absent.
  if (!m) m = ippFindAttribute(rs, "job-state-message", IPP_TAG_TEXT);
  s.message = JoinStrings(m);
  if (ipp_attribute_t *a = ippFindAttribute(rs, "job-impressions-completed", IPP_TAG_INTEGER))
    s.impressions = ippGetInteger(a, 0);
  ippDelete(rs);
  return s;
}

// Asks every 100 ms until the job has finished, the server has ended or the time is up, and
// returns the last status seen. The caller must still check finished(), as all three cases return
// the same way.
JobStatus PrinterApp::WaitJob(const std::string &printer, int jobId, double seconds) const {
  auto start = Clock::now();
  JobStatus s;
  while (Since(start) < seconds) {
    s = Job(printer, jobId);
    if (s.finished() || !running()) break;
    Sleep(100);
  }
  // Only a job that is stuck in a live server is recorded. The processes are listed now, since by
  // the time a test prints log() they may have moved on.
  if (!s.finished() && running())
    overrun_ += "\n--- job " + std::to_string(jobId) + " unfinished after " +
                std::to_string(static_cast<int>(seconds)) + " s; the server's processes:\n" +
                ProcessTree(pid_);
  return s;
}

// Returns 0 if the server does not answer or reports no state; no state of the IPP standard has
// that number. Without an answer, message is left untouched.
int PrinterApp::PrinterState(const std::string &printer, std::string *message) const {
  ipp_t *rq = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  std::string uri = printerUri(printer);
  ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ipp_t *rs = Request(port_, rq, ("/ipp/print/" + printer).c_str());
  int state = 0;
  if (!rs) return 0;
  if (ipp_attribute_t *a = ippFindAttribute(rs, "printer-state", IPP_TAG_ENUM))
    state = ippGetInteger(a, 0);
  if (message) *message = JoinStrings(ippFindAttribute(rs, "printer-state-message", IPP_TAG_TEXT));
  ippDelete(rs);
  return state;
}

// The attribute as text, whatever its type, as IPP_TAG_ZERO matches any. A missing attribute and a
// missing answer both give an empty string, and a value too long for the buffer is cut to 1023
// characters.
std::string PrinterApp::PrinterAttribute(const std::string &printer,
                                         const std::string &name) const {
  ipp_t *rq = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  std::string uri = printerUri(printer);
  ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               name.c_str());
  ipp_t *rs = Request(port_, rq, ("/ipp/print/" + printer).c_str());
  std::string value;
  if (ipp_attribute_t *a = rs ? ippFindAttribute(rs, name.c_str(), IPP_TAG_ZERO) : nullptr) {
    char buf[1024];
    ippAttributeString(a, buf, sizeof buf);
    value = buf;
  }
  ippDelete(rs);
  return value;
}

// The caller owns the response and must free it with ippDelete; it is nullptr if the server does
// not answer. Use this instead of PrinterAttribute when collections or several values have to be
// examined one by one.
ipp_t *PrinterApp::PrinterAttributes(const std::string &printer,
                                     const std::vector<std::string> &names) const {
  ipp_t *rq = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  std::string uri = printerUri(printer);
  ippAddString(rq, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  std::vector<const char *> values;
  for (const std::string &n : names) values.push_back(n.c_str());
  ippAddStrings(rq, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(values.size()), nullptr, values.data());
  return Request(port_, rq, ("/ipp/print/" + printer).c_str());
}

// Writes a shell script that stands in for the filter. tee stores the raster while passing it on,
// and the pipeline's status is that of its last command, so the caller sees the real filter
// succeed or fail. The files are named after the first argument, the job id, so jobs do not
// overwrite each other and ReadCapturedJob can find them.
std::string WriteCapturingFilter(const std::string &dir, const std::string &realFilter) {
  std::string path = dir + "/capture-filter";
  WriteFile(path,
            "#!/bin/sh\n"
            "# Keeps the job's arguments, PPD and raster, then runs the real filter.\n"
            "d='" +
                dir +
                "'\n"
                "printf '%s\\n' \"$1\" \"$2\" \"$3\" \"$4\" \"$5\" > \"$d/job-$1.args\"\n"
                "printf '%s' \"$PPD\" > \"$d/job-$1.ppd\"\n"
                "tee \"$d/job-$1.ras\" | '" +
                realFilter + "' \"$@\"\n");
  // Without the execute permission the script could not be started as a filter.
  chmod(path.c_str(), 0755);
  return path;
}

// Reads back what the script of WriteCapturingFilter stored, one argument per line. ppd is the
// value of the PPD variable, a path and not the text of the file.
CapturedJob ReadCapturedJob(const std::string &dir, int jobId) {
  CapturedJob job;
  std::string base = dir + "/job-" + std::to_string(jobId);
  std::istringstream args(ReadFile(base + ".args"));
  for (std::string line; std::getline(args, line);) job.args.push_back(line);
  job.raster = ReadFile(base + ".ras");
  job.ppd = ReadFile(base + ".ppd");
  return job;
}

// Repeats a captured job outside the application, with the same arguments, PPD and raster, so that
// its output can be compared with what the printer received. Returns an empty string if the filter
// fails; err then holds what it wrote.
std::string RunFilterDirectly(const CapturedJob &job, std::string *err) {
  TempDir tmp("kvdirect");
  WriteFile(tmp.file("in.ras"), job.raster);
  ProcessOptions opt;
  opt.argv = {AppFilterPath()};
  for (const auto &a : job.args) opt.argv.push_back(a);
  // A short list of its own instead of the server's environment, so the result does not depend on
  // variables the application happened to pass on.
  opt.env = {{"PPD", job.ppd},
             {"KAVREN_LIBDIR", AppColorLibDir()},
             {"TMPDIR", tmp.path()},
             {"PATH", "/usr/bin:/bin"},
             {"ASAN_OPTIONS", "detect_leaks=0"}};
  opt.stdinFile = tmp.file("in.ras");
  ProcessResult r = RunProcess(opt);
  if (err) *err = r.err;
  return r.status == 0 ? r.out : std::string();
}

// Returns an empty string if both streams print the same, otherwise the first difference found.
// The order goes from the job header through each page to the trailer, and page and plane counts
// are compared before their contents, so the indexes below are valid for both streams.
std::string CompareDecodedStreams(const std::string &a, const std::string &b) {
  qx::Job ja = qx::ParseJob(a), jb = qx::ParseJob(b);
  if (!ja.ok) return "first stream: " + ja.error;
  if (!jb.ok) return "second stream: " + jb.error;
  // Two runs of one job differ in the lines with its date and time, so these are left out of the
  // header before comparing.
  auto stable = [](const std::vector<std::string> &lines) {
    std::vector<std::string> out;
    for (const auto &l : lines)
      if (l.find("DATE:") == std::string::npos && l.find("TIME:") == std::string::npos)
        out.push_back(l);
    return out;
  };
  if (stable(ja.headerLines) != stable(jb.headerLines)) return "PJL job header differs";
  if (ja.jobStart.bytes != jb.jobStart.bytes) return "job-start block differs";
  if (ja.pages.size() != jb.pages.size())
    return "page count " + std::to_string(ja.pages.size()) + " vs " +
           std::to_string(jb.pages.size());
  for (size_t p = 0; p < ja.pages.size(); ++p) {
    const qx::Page &pa = ja.pages[p], &pb = jb.pages[p];
    std::string where = "page " + std::to_string(p + 1) + ": ";
    if (pa.start.bytes != pb.start.bytes) return where + "page-start block differs";
    if (pa.end.bytes != pb.end.bytes) return where + "end-page block differs";
    if (pa.planes.size() != pb.planes.size()) return where + "plane count differs";
    for (size_t i = 0; i < pa.planes.size(); ++i) {
      qx::Bitmap ba, bb;
      std::string e;
      // Planes are compared as decoded pixels, so two different encodings of the same bitmap count
      // as equal. A plane that cannot be decoded in either stream is reported as a difference.
      if (!qx::DecodeJbig(pa.planes[i], &ba, &e)) return where + "plane undecodable: " + e;
      if (!qx::DecodeJbig(pb.planes[i], &bb, &e)) return where + "plane undecodable: " + e;
      if (ba.width != bb.width || ba.height != bb.height || ba.bits != bb.bits)
        return where + "plane " + pa.planeName(i) + " differs";
    }
  }
  if (ja.trailerLines != jb.trailerLines) return "PJL trailer differs";
  return {};
}

// Pages with coloured text, a blue and a grey rectangle, all scaled to the paper. At 595 x 842
// points the text starts at height 421, the blue rectangle is 198 wide and the grey one starts at
// 297 and is 148 wide; the divisions are whole-number ones.
std::string MakePdf(const std::string &path, int pages, int widthPt, int lengthPt) {
  std::ostringstream ps;
  ps << "%!PS\n<< /PageSize [" << widthPt << " " << lengthPt << "] >> setpagedevice\n"
     << "/Helvetica findfont 30 scalefont setfont\n";
  for (int i = 1; i <= pages; ++i) {
    // Odd pages are red and even ones green, and each shows its number, so swapped or repeated
    // pages can be told apart.
    ps << (i % 2 ? "1 0 0" : "0 0.6 0") << " setrgbcolor 20 " << lengthPt / 2 << " moveto (Page "
       << i << ") show\n"
       << "0 0 1 setrgbcolor 20 40 " << widthPt / 3 << " 60 rectfill\n"
       << "0.5 setgray " << widthPt / 2 << " 40 " << widthPt / 4 << " 60 rectfill showpage\n";
  }
  WriteFile(path + ".ps", ps.str());
  ProcessOptions opt;
  opt.argv = {
      "/usr/bin/gs",          "-q",        "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
      "-sOutputFile=" + path, path + ".ps"};
  opt.inheritEnv = true;
  RunProcess(opt);
  return path;
}

// Upright grey bars from black towards white in steps of 0.1, each as high as the picture. At 72
// dpi a point is one pixel, so a bar is 30 pixels wide and a picture 300 wide shows ten of them, 0
// to 0.9. Anything to the right of the last bar stays white.
std::string MakeGreyJpeg(const std::string &path, int w, int h) {
  WriteFile(path + ".ps", "%!PS\n0 0.1 1 { setgray 0 0 moveto 0 " + std::to_string(h) +
                              " rlineto 30 0 rlineto 0 -" + std::to_string(h) +
                              " rlineto fill 30 0 translate } for showpage\n");
  ProcessOptions opt;
  opt.argv = {"/usr/bin/gs",
              "-q",
              "-dSAFER",
              "-dBATCH",
              "-dNOPAUSE",
              "-sDEVICE=jpeggray",
              "-r72",
              "-g" + std::to_string(w) + "x" + std::to_string(h),
              "-sOutputFile=" + path,
              path + ".ps"};
  opt.inheritEnv = true;
  RunProcess(opt);
  return path;
}

}  // namespace kt
