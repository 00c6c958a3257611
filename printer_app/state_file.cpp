// SPDX-License-Identifier: Apache-2.0
#include "state_file.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kpa {
namespace {

// A "Job" line's options as PAPPL writes them: name="value", with \ and " escaped.
std::string JobLine(int num, cups_option_t *options) {
  std::string line = "Job";
  for (int i = 0; i < num; ++i) {
    line += ' ';
    line += options[i].name;
    line += "=\"";
    for (const char *p = options[i].value; *p; ++p) {
      if (*p == '\\' || *p == '"') line += '\\';
      line += *p;
    }
    line += '"';
  }
  return line;
}

// The line with its job set pending, or the line itself when the job was not interrupted.
std::string RequeueJobLine(const std::string &line, std::vector<int> *ids) {
  cups_option_t *options = nullptr;
  // Skips the four characters of "Job ", which the caller has matched. Parsing removes the escapes
  // that JobLine puts back.
  int num = cupsParseOptions(line.c_str() + 4, 0, &options);
  const char *state = cupsGetOption("state", num, options);
  // A line without a state counts as 0, which matches neither state below, so it is returned
  // unchanged.
  const int value = state ? std::atoi(state) : 0;
  std::string out = line;
  if (value == IPP_JSTATE_PROCESSING || value == IPP_JSTATE_STOPPED) {
    // cupsAddOption replaces the value already there, so the line keeps a single state.
    num = cupsAddOption("state", std::to_string(IPP_JSTATE_PENDING).c_str(), num, &options);
    num = cupsRemoveOption("processing", num, &options);
    if (const char *id = cupsGetOption("id", num, options)) ids->push_back(std::atoi(id));
    out = JobLine(num, options);
  }
  cupsFreeOptions(num, options);
  return out;
}

}  // namespace

std::string RequeueInterruptedJobs(const std::string &text, std::vector<int> *ids) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    out += line.rfind("Job ", 0) == 0 ? RequeueJobLine(line, ids) : line;
    // getline reaches the end of the text only on a last line without a newline, so "a\nb" and
    // "a\nb\n" both come back with the ending they had.
    if (!in.eof()) out += '\n';
  }
  return out;
}

std::vector<int> RequeueInterruptedJobsInFile(const std::string &path) {
  std::vector<int> ids;
  std::ifstream in(path, std::ios::binary);
  if (!in) return ids;
  std::ostringstream text;
  text << in.rdbuf();
  std::string requeued = RequeueInterruptedJobs(text.str(), &ids);
  // No id collected means nothing to requeue, and the file is not touched.
  if (ids.empty()) return ids;
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  // A new file renamed over the old one leaves either the old or the new text in place, never half
  // of one. For "/a/b.state" the folder tested is "/a/" and the new file "/a/b.state.new".
  const std::string tmp = access(folder.c_str(), W_OK) == 0 ? path + ".new" : path;
  {
    // The inner block closes the file before it is renamed.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << requeued;
    if (!out.flush()) {
      ids.clear();
      return ids;
    }
  }
  // After a failed rename the old file still has the jobs as printing, so none is reported as
  // requeued.
  if (tmp != path && std::rename(tmp.c_str(), path.c_str()) != 0) ids.clear();
  return ids;
}

bool SaveStateInChild(pappl_system_t *system, const std::string &path, int timeoutMs) {
  // Beside the file when its folder takes new files (the service user's own folder), else
  // in place, as PAPPL writes it.
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string tmp = access(folder.c_str(), W_OK) == 0 ? path + ".new" : path;
  // The child has only the thread that called fork: a lock another thread held at that moment is
  // never released in the child, which is what the timeout is for.
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // A child left waiting on a lock held at the fork must not outlive the server.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that ended before the prctl call sends no signal; the child sees this by having
    // process 1 as its parent.
    if (getppid() == 1) _exit(1);
    // _exit skips the exit handlers and stdio buffers copied from the server, which must not run
    // or be written twice.
    _exit(papplSystemSaveState(system, tmp.c_str()) ? 0 : 1);
  }
  int status = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // WNOHANG returns 0 while the child runs, so the deadline is checked about every 10 ms.
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      papplLog(system, PAPPL_LOGLEVEL_WARN, "Saving the state to '%s' took too long: made again.",
               path.c_str());
      kill(pid, SIGKILL);
      // Collects the killed child, which would otherwise stay as a zombie.
      waitpid(pid, &status, 0);
      if (tmp != path) unlink(tmp.c_str());
      return false;
    }
    usleep(10000);
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  if (ms >= 500)
    papplLog(system, PAPPL_LOGLEVEL_WARN, "Saving the state took %lld ms.",
             static_cast<long long>(ms));
  // A child ended by a signal has no exit status, so that is tested first. When tmp is path itself
  // it must not be unlinked: it is the state file.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (tmp != path) unlink(tmp.c_str());
    return false;
  }
  return tmp == path || std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace kpa
