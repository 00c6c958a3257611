// SPDX-License-Identifier: Apache-2.0
#include "ghostscript.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "pipe_capacity.h"

namespace kpa {
namespace {

// Enough of Ghostscript's standard error to find its error lines.
constexpr size_t kStderrKept = 16384;
// How often a wait for output looks at the job's cancellation.
constexpr int kPollMs = 100;
// How long Ghostscript may take to exit once its output has ended.
constexpr std::chrono::seconds kExitGrace{10};

std::string_view Trim(std::string_view s) {
  const char *space = " \t\r\n";
  size_t b = s.find_first_not_of(space);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(space) - b + 1);
}

// The child's side of Start, between fork and exec: only async-signal-safe calls. It gets
// its own process group (so that cancelling ends whatever it starts too) and SIGKILL when the
// thread that started it ends, with the server or otherwise (so it cannot outlive the job).
[[noreturn]] void ExecChild(int out, int err, int status, pid_t parent, char *const *argv,
                            char *const *envp) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  setpgid(0, 0);
  int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
    int e = errno;
    ssize_t ignored = write(status, &e, sizeof e);
    (void)ignored;
    _exit(127);
  }
  // Nothing else of the server reaches it; the status pipe closes on exec.
  close_range(3, static_cast<unsigned>(status) - 1, 0);
  close_range(static_cast<unsigned>(status) + 1, ~0u, 0);
  execve(argv[0], argv, envp);
  int e = errno;
  ssize_t ignored = write(status, &e, sizeof e);
  (void)ignored;
  _exit(127);
}

std::vector<char *> CVector(const std::vector<std::string> &items) {
  std::vector<char *> out;
  for (const auto &s : items) out.push_back(const_cast<char *>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

void CloseFd(int *fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

}  // namespace

size_t PdfHeaderOffset(std::string_view head) {
  if (head.substr(0, 2) == "%!") return std::string_view::npos;
  size_t at = head.substr(0, kPdfHeaderWindow).find("%PDF-");
  return at;
}

std::vector<std::string> GhostscriptArgs(const std::string &gs, const std::string &pdf, int widthPt,
                                         int lengthPt, int dpi, bool grey, PageRange range) {
  std::vector<std::string> args = {
      gs, "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
      // The document's own messages, not on the raster output.
      "-sstdout=%stderr", "-dNOINTERPOLATE", "-sDEVICE=cups",
      grey ? "-dcupsColorSpace=18" : "-dcupsColorSpace=1", "-dcupsBitsPerColor=8",
      "-dcupsColorOrder=0", "-r" + std::to_string(dpi) + "x" + std::to_string(dpi),
      "-dDEVICEWIDTHPOINTS=" + std::to_string(widthPt),
      "-dDEVICEHEIGHTPOINTS=" + std::to_string(lengthPt), "-dFIXEDMEDIA", "-dPDFFitPage"};
  if (range.first > 1) args.push_back("-dFirstPage=" + std::to_string(range.first));
  if (range.last > 0) args.push_back("-dLastPage=" + std::to_string(range.last));
  for (const char *a : {"-sOutputFile=-", "-f"}) args.push_back(a);
  args.push_back(pdf);
  return args;
}

std::vector<std::string> GhostscriptEnvironment(const std::string &tmpDir) {
  return {"PATH=/usr/bin:/bin", "TMPDIR=" + tmpDir, "HOME=" + tmpDir};
}

std::string GhostscriptReason(std::string_view text) {
  std::string_view last;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = Trim(text.substr(0, nl));
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    while (line.substr(0, 1) == "*") line = Trim(line.substr(1));
    if (line.empty()) continue;
    if (line.find("Error") != std::string_view::npos) return std::string(line);
    if (line.substr(0, 5) != "INFO:" && line.substr(0, 6) != "DEBUG:" &&
        line.substr(0, 7) != "DEBUG2:")
      last = line;
  }
  return std::string(last);
}

PrivateDir::PrivateDir(const std::string &parent) {
  std::string templ = parent + "/kavren-job-XXXXXX";
  if (mkdtemp(templ.data())) path_ = templ;
}

PrivateDir::~PrivateDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

ConverterRun::~ConverterRun() {
  Finish(true);
}

bool ConverterRun::Start(const std::vector<std::string> &args,
                         const std::vector<std::string> &env) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    close(out[0]);
    close(out[1]);
    return false;
  }
  WidenPipe(out[0]);
  int status[2];
  if (pipe2(status, O_CLOEXEC) != 0) {
    error_ = std::string("pipe: ") + std::strerror(errno);
    for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
    return false;
  }
  std::vector<char *> argv = CVector(args), envp = CVector(env);
  const pid_t parent = getpid();
  pid_t pid = fork();
  if (pid == 0) ExecChild(out[1], err[1], status[1], parent, argv.data(), envp.data());
  int rc = pid < 0 ? errno : 0;
  if (pid > 0) setpgid(pid, pid);  // as the child does: a cancel right away finds the group
  close(status[1]);
  if (pid > 0) {
    int childErrno = 0;  // the pipe closes without data when exec worked
    ssize_t n;
    while ((n = read(status[0], &childErrno, sizeof childErrno)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof childErrno)) {
      rc = childErrno;
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      pid = -1;
    }
  }
  close(status[0]);
  close(out[1]);
  close(err[1]);
  out_ = out[0];
  err_ = err[0];
  if (rc != 0) {
    error_ = args[0] + ": " + std::strerror(rc);
    CloseFd(&out_);
    CloseFd(&err_);
    return false;
  }
  pid_ = pid;
  return true;
}

void ConverterRun::DrainStderr() {
  char buf[4096];
  ssize_t n = read(err_, buf, sizeof buf);
  if (n > 0) {
    stderr_.append(buf, static_cast<size_t>(n));
    if (stderr_.size() > kStderrKept) stderr_.erase(0, stderr_.size() - kStderrKept);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    CloseFd(&err_);
  }
}

ssize_t ConverterRun::Read(unsigned char *data, size_t size) {
  while (out_ >= 0) {
    if (canceled_ && canceled_()) {
      stop_ = ConverterStop::Canceled;
      Kill();
      return -1;
    }
    if (waited_ >= pageLimit_) {
      stop_ = ConverterStop::TimedOut;
      Kill();
      return -1;
    }
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    const nfds_t count = err_ >= 0 ? 2 : 1;
    const Clock::time_point start = Clock::now();
    int ready = poll(fds, count, kPollMs);
    waited_ += Clock::now() - start;
    if (ready < 0 && errno != EINTR) return -1;
    if (ready <= 0) continue;
    if (count == 2 && fds[1].revents) DrainStderr();
    if (fds[0].revents) {
      ssize_t n = read(out_, data, size);
      if (n > 0) return n;
      if (n == 0) return 0;
      if (errno != EINTR && errno != EAGAIN) return -1;
    }
  }
  return 0;
}

void ConverterRun::Kill() {
  if (pid_ > 0) kill(-pid_, SIGKILL);
}

bool ConverterRun::Finish(bool killIt) {
  CloseFd(&out_);
  if (pid_ <= 0) {
    CloseFd(&err_);
    return false;
  }
  if (killIt) Kill();
  // Without its output it has nothing left to do: it gets a few seconds to exit on its own.
  const Clock::time_point deadline = Clock::now() + kExitGrace;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_ || (r < 0 && errno != EINTR)) break;
    if (Clock::now() > deadline) Kill();
    if (err_ >= 0) {
      pollfd p{err_, POLLIN, 0};
      if (poll(&p, 1, kPollMs) > 0) DrainStderr();
    } else {
      usleep(kPollMs * 1000);
    }
  }
  while (err_ >= 0) {  // what is left in the pipe
    pollfd p{err_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) break;
    DrainStderr();
  }
  CloseFd(&err_);
  // Whatever it left in its group goes with it.
  kill(-pid_, SIGKILL);
  pid_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kpa
