// SPDX-License-Identifier: Apache-2.0
#include "filter_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "pipe_capacity.h"

namespace kpa {
namespace {

// Lets libcups write through the object: cupsRasterOpenIO gets this function with the
// FilterProcess as ctx, so headers, pixels and the final flush end up in WriteRaster.
ssize_t RasterWriteCb(void *ctx, unsigned char *data, size_t bytes) {
  return static_cast<FilterProcess *>(ctx)->WriteRaster(data, bytes);
}

// Argument or environment vector for posix_spawn; the strings stay owned by the caller.
std::vector<char *> CVector(const std::vector<std::string> &items) {
  std::vector<char *> out;
  for (const auto &s : items) out.push_back(const_cast<char *>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

// RAII for posix_spawn's file actions.
struct FileActions {
  posix_spawn_file_actions_t fa;
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

}  // namespace

std::vector<std::string> PassedEnvironment() {
  static const char *const kNames[] = {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS",
                                       "TSAN_OPTIONS", "LANG",         "LC_ALL"};
  std::vector<std::string> env;
  for (const char *name : kNames)
    if (const char *v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  return env;
}

// The raster stream is closed first because closing may still write through WriteRaster, which
// needs in_ and the sink; the sink must therefore still exist if Finish has not run. After Finish
// there is nothing left to do, as raster_ is null and pid_ is -1.
FilterProcess::~FilterProcess() {
  if (raster_) cupsRasterClose(raster_);
  CloseFd(&in_);
  CloseFd(&out_);
  CloseFd(&err_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void FilterProcess::CloseFd(int *fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

bool FilterProcess::Start(const FilterCommand &command, FilterSink *sink) {
  sink_ = sink;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0) {
    result_.startError = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    result_.startError = std::string("pipe: ") + std::strerror(errno);
    close(in[0]);
    close(in[1]);
    return false;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    result_.startError = std::string("pipe: ") + std::strerror(errno);
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    return false;
  }
  WidenPipe(in[1]);
  // fd 0 raster, 1 printer stream, 2 messages; 3 (back channel) and 4 (side channel) are
  // /dev/null as with cupsfilter; nothing else of the application reaches the filter.
  FileActions fa;
  // The pipe ends are copied to 0, 1 and 2 before 3 and 4 are opened, since a pipe end may itself
  // have number 3 or 4 and would be replaced.
  posix_spawn_file_actions_adddup2(&fa.fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa.fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa.fa, err[1], 2);
  posix_spawn_file_actions_addopen(&fa.fa, 3, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa.fa, 4, "/dev/null", O_RDWR, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa.fa, 5);
  std::vector<char *> argv = CVector(command.argv), envp = CVector(command.env);
  pid_t pid;
  int rc = posix_spawn(&pid, command.program.c_str(), &fa.fa, nullptr, argv.data(), envp.data());
  // The filter's ends must be closed here: an open out[1] or err[1] would keep the reads from
  // reaching the end, and an open in[0] would hide that the filter has gone.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (rc != 0) {
    result_.startError = command.program + ": " + std::strerror(rc);
    CloseFd(&in_);
    CloseFd(&out_);
    CloseFd(&err_);
    return false;
  }
  pid_ = pid;
  result_.started = true;
  // With a full pipe a blocking write would wait for a filter that may itself wait for its output
  // to be read. EAGAIN lets WriteRaster serve that output instead.
  fcntl(in_, F_SETFL, fcntl(in_, F_GETFL) | O_NONBLOCK);
  // Opening the stream writes its sync word; a filter that has already quit fails it. That is
  // the filter's failure, reported by Finish from its exit, not a failure to start it.
  raster_ = cupsRasterOpenIO(RasterWriteCb, this, CUPS_RASTER_WRITE);
  if (!raster_) result_.rasterError = true;
  return true;
}

void FilterProcess::Stop(bool *reason) {
  *reason = true;
  // The reason is recorded even when the signal has gone out before, so a result can hold several
  // reasons.
  if (!terminated_ && pid_ > 0) kill(pid_, SIGTERM);
  terminated_ = true;
}

void FilterProcess::Abort() {
  if (pid_ > 0) Stop(&result_.aborted);
}

void FilterProcess::ReadStdout() {
  char buf[65536];
  ssize_t n = read(out_, buf, sizeof buf);
  if (n > 0) {
    // After a device failure or Abort the bytes are still read but dropped, so the filter does not
    // block on a full pipe and the end of its output is reached.
    if (!result_.deviceError && !result_.aborted && !sink_->Write(buf, static_cast<size_t>(n)))
      Stop(&result_.deviceError);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    CloseFd(&out_);
  }
}

void FilterProcess::ReadStderr() {
  char buf[4096];
  ssize_t n = read(err_, buf, sizeof buf);
  if (n > 0) {
    errLine_.append(buf, static_cast<size_t>(n));
    size_t nl;
    // A read can end in the middle of a line: "ERR" stays in errLine_ until a later read adds "OR:
    // x" and the newline.
    while ((nl = errLine_.find('\n')) != std::string::npos) {
      FilterMessage m = ParseFilterMessage(std::string_view(errLine_).substr(0, nl));
      errLine_.erase(0, nl + 1);
      if (m.kind == MessageKind::Error) result_.lastError = m.text;
      sink_->Message(m);
    }
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    if (!errLine_.empty()) sink_->Message(ParseFilterMessage(errLine_));
    errLine_.clear();
    CloseFd(&err_);
  }
}

bool FilterProcess::Pump(bool wantWrite, int timeoutMs) {
  pollfd fds[3];
  int n = 0, iOut = -1, iErr = -1, iIn = -1;
  if (out_ >= 0) fds[iOut = n++] = {out_, POLLIN, 0};
  if (err_ >= 0) fds[iErr = n++] = {err_, POLLIN, 0};
  if (wantWrite && in_ >= 0) fds[iIn = n++] = {in_, POLLOUT, 0};
  if (n == 0) return false;
  if (poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) return false;
  // Tests revents as a whole, not just POLLIN, because a closed pipe reports POLLHUP and its end
  // has to be read to close the descriptor.
  if (iOut >= 0 && fds[iOut].revents) ReadStdout();
  if (iErr >= 0 && fds[iErr].revents) ReadStderr();
  return iIn >= 0 && fds[iIn].revents != 0;
}

ssize_t FilterProcess::WriteRaster(const unsigned char *data, size_t bytes) {
  size_t done = 0;
  while (done < bytes) {
    // Checked on each turn, because Pump can stop the filter when the device fails.
    if (in_ < 0 || terminated_) return -1;
    if (sink_->Canceled()) {
      Stop(&result_.canceled);
      return -1;
    }
    // May take part of the data: of 10000 bytes 4096 may fit, done becomes 4096, and the other
    // 5904 follow once Pump has waited for room.
    ssize_t n = write(in_, data + done, bytes - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      Pump(true, 1000);
    } else if (n < 0 && errno != EINTR) {
      // The filter closed its input (it failed or quit).
      result_.rasterError = true;
      CloseFd(&in_);
      return -1;
    }
  }
  // Serve output that is already waiting, so status lines reach the job without delay.
  Pump(false, 0);
  return static_cast<ssize_t>(bytes);
}

bool FilterProcess::WriteHeader(cups_page_header2_t *header) {
  if (!raster_ || terminated_ || result_.rasterError) return false;
  if (!cupsRasterWriteHeader2(raster_, header)) {
    // A cancelled job also makes the write fail, and is not to be counted as a filter that quit
    // early.
    result_.rasterError = !result_.canceled;
    return false;
  }
  return true;
}

bool FilterProcess::WriteLine(const unsigned char *line, unsigned bytes) {
  if (!raster_ || terminated_ || result_.rasterError) return false;
  if (cupsRasterWritePixels(raster_, const_cast<unsigned char *>(line), bytes) != bytes) {
    result_.rasterError = !result_.canceled;
    return false;
  }
  return true;
}

const FilterResult &FilterProcess::Finish() {
  if (raster_) {
    cupsRasterClose(raster_);  // flushes what is left through WriteRaster
    raster_ = nullptr;
  }
  // The end of its input tells the filter that the job is complete; without it the loop below
  // could wait forever for the output to end.
  CloseFd(&in_);
  if (sink_ && sink_->Canceled() && !terminated_) Stop(&result_.canceled);
  while (out_ >= 0 || err_ >= 0) {
    Pump(false, 1000);
    if (sink_->Canceled() && !terminated_) Stop(&result_.canceled);
  }
  // The wait comes after both pipes have ended, as a filter blocked on a full pipe would not exit.
  if (pid_ > 0) {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    if (WIFEXITED(status)) {
      result_.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
      result_.signal = WTERMSIG(status);
    }
  }
  return result_;
}

}  // namespace kpa
