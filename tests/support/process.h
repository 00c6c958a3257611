// SPDX-License-Identifier: Apache-2.0
// Runs a program as a child process with chosen argv, environment, standard input and
// extra descriptors, and captures standard output, standard error and the exit status.
#ifndef TESTS_SUPPORT_PROCESS_H
#define TESTS_SUPPORT_PROCESS_H

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kt {

struct ProcessResult {
  std::string out;  // standard output
  std::string err;  // standard error
  int status = -1;  // exit status, or -1 when the child did not exit normally
  int signal = 0;   // terminating signal, 0 when it exited
};

struct ProcessOptions {
  std::vector<std::string> argv;           // argv[0] is the program path
  std::optional<std::string> argv0;        // argv[0] as the child sees it
  std::map<std::string, std::string> env;  // the whole environment (not inherited)
  bool inheritEnv = false;                 // start from the parent's environment
  std::optional<std::string> stdinData;    // bytes fed through a pipe
  std::optional<std::string> stdinFile;    // or a file opened on fd 0
  // Called in the parent after the child started and before its stdin is written, with
  // the child's pid; e.g. to send signals while input is still being fed.
  std::function<void(int pid)> onStart;
  // Called in the parent whenever stdin data has been written up to the byte count; the
  // feeder writes stdin in pieces of this size (0: all at once).
  std::size_t stdinChunk = 0;
  std::function<void(int pid, std::size_t written)> onChunk;
  // Run in the child just before exec (e.g. to set up fd 4).
  std::function<void()> inChild;
  bool closeStdoutEarly = false;  // close our end of stdout once anything arrives
  // Called after every read from the child's stdout with all bytes received so far.
  std::function<void(int pid, const std::string &out)> onStdout;
  std::size_t stdoutReadSize = 65536;  // bytes per read (small values make a slow reader)
};

ProcessResult RunProcess(const ProcessOptions &opt);

// Environment of the current process as a map.
std::map<std::string, std::string> CurrentEnvironment();

}  // namespace kt

#endif
