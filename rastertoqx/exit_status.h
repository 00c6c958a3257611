// SPDX-License-Identifier: Apache-2.0
// How a job of the filter ends: every step that can end the job returns one of these, and
// main returns it as the process's exit status.
#ifndef RASTERTOQX_EXIT_STATUS_H
#define RASTERTOQX_EXIT_STATUS_H

enum class ExitStatus : int {
  kOk = 0,                     // the job was sent, or cancelled
  kFailed = 1,                 // after its ERROR: line; nothing was sent
  kColorLibraryRefused = 255,  // the colour library refused a rendering instance
};

constexpr int ExitCode(ExitStatus s) {
  return static_cast<int>(s);
}

#endif
