// SPDX-License-Identifier: Apache-2.0
#include "filter_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "qx_stream.h"

namespace fb {

namespace {

std::string ReadWhole(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Last line of a text, for error messages.
std::string LastLine(const std::string &text) {
  std::size_t end = text.find_last_not_of('\n');
  if (end == std::string::npos) return "";
  std::size_t start = text.rfind('\n', end);
  return text.substr(start == std::string::npos ? 0 : start + 1, end + 1 - (start + 1));
}

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

// The launcher's report: peak resident size, wall seconds and wait status of the filter.
bool ReadLauncherReport(const std::string &path, FilterRunResult *r, int *status) {
  std::ifstream in(path);
  unsigned long long kb = 0;
  double seconds = 0;
  if (!(in >> kb >> seconds >> *status)) return false;
  r->maxRssKb = kb;
  r->seconds = seconds;
  return true;
}

}  // namespace

// Copies the file into the pipe and exits; the feeder child of the launcher and of the
// raster-reading limit.
[[noreturn]] void FeedFileIntoPipe(const char *path, int out) {
  signal(SIGPIPE, SIG_DFL);
  int in = open(path, O_RDONLY | O_CLOEXEC);
  static char buf[1 << 20];
  for (;;) {
    ssize_t r = in < 0 ? 0 : read(in, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    for (ssize_t at = 0; at < r;) {
      ssize_t w = write(out, buf + at, static_cast<size_t>(r - at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) _exit(1);
      at += w;
    }
  }
  _exit(0);
}

int MeasureChildMain(int argc, char **argv) {
  const bool viaPipe = argc > 1 && std::strcmp(argv[1], kMeasureChildPipeFlag) == 0;
  const int program = viaPipe ? 4 : 3;
  if (argc <= program) return 2;
  const char *report = argv[2];
  const auto start = std::chrono::steady_clock::now();
  pid_t feeder = -1;
  int pipeIn = -1;
  SpawnActions sa;
  if (viaPipe) {
    int fds[2];
    if (pipe(fds) != 0) return 2;
    feeder = fork();
    if (feeder < 0) return 2;
    if (feeder == 0) {
      close(fds[0]);
      FeedFileIntoPipe(argv[3], fds[1]);
    }
    close(fds[1]);
    pipeIn = fds[0];
    posix_spawn_file_actions_adddup2(&sa.actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&sa.actions, fds[0]);
  }
  pid_t pid;
  const int spawned =
      posix_spawn(&pid, argv[program], &sa.actions, nullptr, argv + program, environ);
  int status = 0;
  // Only the filter holds the read end now: the feeder ends once the filter has read
  // everything or has closed its input.
  if (pipeIn >= 0) close(pipeIn);
  if (feeder > 0 && spawned != 0) kill(feeder, SIGTERM);
  if (spawned != 0) return 2;
  struct rusage ru;
  std::memset(&ru, 0, sizeof ru);
  while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (feeder > 0) {
    int fs;
    while (waitpid(feeder, &fs, 0) < 0 && errno == EINTR) {
    }
  }
  std::FILE *f = std::fopen(report, "w");
  if (!f) return 2;
  std::fprintf(f, "%ld %.6f %d\n", ru.ru_maxrss, seconds, status);
  return std::fclose(f) == 0 ? 0 : 2;
}

FilterRunResult RunFilterProcess(const std::string &rasterPath, const std::string &options,
                                 const std::string &workDir, int expectPages,
                                 const FilterRunOptions &how) {
  FilterRunResult r;
  const std::string outPath = workDir + "/job.out", errPath = workDir + "/job.err";
  const std::string reportPath = workDir + "/job.rss";
  // Through a fresh copy of this program: a child's ru_maxrss includes the high-water mark of
  // the address space it was spawned from, so the filter must not start from the bench's.
  std::vector<std::string> args = {
      "/proc/self/exe", how.viaPipe ? kMeasureChildPipeFlag : kMeasureChildFlag, reportPath};
  if (how.viaPipe) args.push_back(rasterPath);
  args.insert(args.end(), {KAVREN_BENCH_FILTER, "1", "bench", "Bench job", "1", options});
  if (!how.viaPipe) args.push_back(rasterPath);
  std::vector<std::string> env = {std::string("PPD=") + KAVREN_BENCH_PPDDIR + "/kavren-tx460w.ppd",
                                  std::string("KAVREN_LIBDIR=") + KAVREN_BENCH_LIBDIR,
                                  "TMPDIR=" + workDir, "PATH=/usr/bin:/bin"};
  std::vector<char *> argv, envp;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto &e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  SpawnActions sa;
  posix_spawn_file_actions_addopen(&sa.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&sa.actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&sa.actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid;
  if (int e = posix_spawn(&pid, argv[0], &sa.actions, nullptr, argv.data(), envp.data())) {
    r.error = std::string("posix_spawn: ") + std::strerror(e);
    return r;
  }
  int launcher = 0, status = 0;
  while (waitpid(pid, &launcher, 0) < 0 && errno == EINTR) {
  }
  const bool reported = WIFEXITED(launcher) && WEXITSTATUS(launcher) == 0 &&
                        ReadLauncherReport(reportPath, &r, &status);
  unlink(reportPath.c_str());
  if (!reported) {
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    r.error = "the measuring launcher failed (status " + std::to_string(launcher) + ")";
    return r;
  }

  const std::string out = ReadWhole(outPath);
  const std::string err = ReadWhole(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  r.outputBytes = out.size();
  if (how.keepStream) r.stream = out;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    r.error = "filter exit status " + std::to_string(status) + ": " + LastLine(err);
    return r;
  }
  qx::Job job = qx::ParseJob(out);
  if (!job.ok) {
    r.error = "unreadable printer stream: " + job.error;
    return r;
  }
  r.pages = static_cast<int>(job.pages.size());
  for (const qx::Page &p : job.pages) {
    uint64_t bytes = 0;
    for (const std::string &plane : p.planes) bytes += plane.size();
    if (bytes > r.largestPageBytes) r.largestPageBytes = bytes;
  }
  if (r.pages != expectPages) {
    r.error = "expected " + std::to_string(expectPages) + " pages, got " + std::to_string(r.pages);
    return r;
  }
  r.ok = true;
  return r;
}

}  // namespace fb
