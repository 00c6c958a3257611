// SPDX-License-Identifier: Apache-2.0
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern char **environ;

namespace kt {

std::map<std::string, std::string> CurrentEnvironment() {
  std::map<std::string, std::string> env;
  for (char **e = environ; *e; ++e) {
    const char *eq = std::strchr(*e, '=');
    if (eq) env[std::string(*e, static_cast<std::size_t>(eq - *e))] = eq + 1;
  }
  return env;
}

ProcessResult RunProcess(const ProcessOptions &opt) {
  ProcessResult res;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return res;

  std::map<std::string, std::string> envMap = opt.inheritEnv ? CurrentEnvironment() : opt.env;
  if (opt.inheritEnv)
    for (auto &[k, v] : opt.env) envMap[k] = v;
  std::vector<std::string> envStr;
  for (auto &[k, v] : envMap) envStr.push_back(k + "=" + v);
  std::vector<char *> envp, argv;
  for (auto &s : envStr) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = opt.argv;
  if (opt.argv0 && !args.empty()) args[0] = *opt.argv0;
  for (auto &s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_DFL);
    if (opt.stdinFile) {
      int fd = open(opt.stdinFile->c_str(), O_RDONLY);
      if (fd < 0) _exit(126);
      dup2(fd, 0);
      close(fd);
    } else {
      dup2(in[0], 0);
    }
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (opt.inChild) opt.inChild();
    execve(opt.argv[0].c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return res;
  }
  if (opt.onStart) opt.onStart(pid);

  // Feed stdin and drain both outputs without deadlocking.
  std::string input = opt.stdinData.value_or("");
  std::size_t written = 0;
  int inFd = in[1];
  if (opt.stdinFile || input.empty()) {
    close(inFd);
    inFd = -1;
  } else {
    fcntl(inFd, F_SETFL, O_NONBLOCK);
  }
  int outFd = out[0], errFd = err[0];
  std::size_t chunkMark = opt.stdinChunk ? opt.stdinChunk : input.size();
  char buf[65536];
  while (outFd >= 0 || errFd >= 0 || inFd >= 0) {
    pollfd fds[3];
    int n = 0;
    int iOut = -1, iErr = -1, iIn = -1;
    if (outFd >= 0) {
      fds[n] = {outFd, POLLIN, 0};
      iOut = n++;
    }
    if (errFd >= 0) {
      fds[n] = {errFd, POLLIN, 0};
      iErr = n++;
    }
    if (inFd >= 0) {
      fds[n] = {inFd, POLLOUT, 0};
      iIn = n++;
    }
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (iOut >= 0 && fds[iOut].revents) {
      ssize_t r = read(outFd, buf, std::min(sizeof buf, opt.stdoutReadSize));
      if (r > 0) {
        res.out.append(buf, r);
        if (opt.onStdout) opt.onStdout(pid, res.out);
        if (opt.closeStdoutEarly) {
          close(outFd);
          outFd = -1;
        }
      } else if (r == 0 || errno != EINTR) {
        close(outFd);
        outFd = -1;
      }
    }
    if (iErr >= 0 && fds[iErr].revents) {
      ssize_t r = read(errFd, buf, sizeof buf);
      if (r > 0)
        res.err.append(buf, r);
      else if (r == 0 || errno != EINTR) {
        close(errFd);
        errFd = -1;
      }
    }
    if (iIn >= 0 && fds[iIn].revents) {
      if (fds[iIn].revents & (POLLERR | POLLHUP)) {
        close(inFd);
        inFd = -1;
        continue;
      }
      std::size_t limit = std::min(chunkMark, input.size());
      ssize_t w = write(inFd, input.data() + written, limit - written);
      if (w > 0)
        written += w;
      else if (w < 0 && errno != EAGAIN && errno != EINTR) {
        close(inFd);
        inFd = -1;
        continue;
      }
      if (written == limit) {
        if (opt.onChunk) opt.onChunk(pid, written);
        if (written == input.size()) {
          close(inFd);
          inFd = -1;
        } else
          chunkMark += opt.stdinChunk;
      }
    }
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(st)) res.status = WEXITSTATUS(st);
  if (WIFSIGNALED(st)) res.signal = WTERMSIG(st);
  return res;
}

}  // namespace kt
