// SPDX-License-Identifier: Apache-2.0
// One run of the rastertoqx filter for one job: started without a shell, fed a CUPS raster
// stream on its standard input, its printer stream and status lines handed to the job as they
// arrive. The job thread does all of it; while it waits to write raster it also drains the
// filter's output, so neither side can block the other.
#ifndef PRINTER_APP_FILTER_PROCESS_H
#define PRINTER_APP_FILTER_PROCESS_H

#include <cups/raster.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "filter_messages.h"

namespace kpa {

// What a job does with the filter's output.
class FilterSink {
 public:
  virtual ~FilterSink() = default;
  // Printer stream bytes; false when the device failed (the filter is then stopped).
  virtual bool Write(const void *data, size_t bytes) = 0;
  // One status line.
  virtual void Message(const FilterMessage &message) = 0;
  // True once the job is cancelled; asked before every raster line.
  virtual bool Canceled() = 0;
};

struct FilterCommand {
  std::string program;            // path of the filter
  std::vector<std::string> argv;  // argv[0] .. argv[5] as CUPS passes them
  std::vector<std::string> env;   // the whole environment, "NAME=VALUE"
};

struct FilterResult {
  bool started = false;      // the process ran
  int exitStatus = -1;       // its exit status, -1 when a signal ended it
  int signal = 0;            // the signal that ended it
  bool canceled = false;     // we stopped it because the job was cancelled
  bool deviceError = false;  // we stopped it because the device failed
  bool rasterError = false;  // writing the raster failed (the filter quit early)
  bool aborted = false;      // we stopped it because the job failed elsewhere
  std::string lastError;     // its last ERROR: line
  std::string startError;    // why it could not be started
  bool ok() const {
    return started && exitStatus == 0 && !canceled && !deviceError && !rasterError && !aborted;
  }
};

class FilterProcess {
 public:
  FilterProcess() = default;
  ~FilterProcess();  // stops and reaps a filter still running
  FilterProcess(const FilterProcess &) = delete;
  FilterProcess &operator=(const FilterProcess &) = delete;

  // Starts the filter; false with result().startError when it cannot be started (a filter
  // that starts and quits at once is reported by Finish).
  bool Start(const FilterCommand &command, FilterSink *sink);
  // One page header of the raster stream; false once the stream has failed or the job was
  // cancelled.
  bool WriteHeader(cups_page_header2_t *header);
  // One or more whole raster lines (a multiple of header->cupsBytesPerLine bytes).
  bool WriteLine(const unsigned char *line, unsigned bytes);
  // Ends the raster stream, passes on the rest of the output and waits for the filter.
  const FilterResult &Finish();
  const FilterResult &result() const { return result_; }
  // Stops the filter (SIGTERM) because the job failed elsewhere; its output is discarded.
  void Abort();
  bool running() const { return pid_ > 0; }

  // The raster stream's write function: writes all bytes to the filter, serving its output
  // while the pipe is full. Public for libcups' callback only.
  ssize_t WriteRaster(const unsigned char *data, size_t bytes);

 private:
  // Waits up to timeoutMs for output (and, when wantWrite, for room on stdin) and serves
  // whatever is ready; returns true when stdin can take more.
  bool Pump(bool wantWrite, int timeoutMs);
  void ReadStdout();
  void ReadStderr();
  void Stop(bool *reason);  // SIGTERM to the filter, once
  void CloseFd(int *fd);

  FilterSink *sink_ = nullptr;
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  cups_raster_t *raster_ = nullptr;
  bool terminated_ = false;
  std::string errLine_;
  FilterResult result_;
};

// Environment variables passed from the application to the filter when set (sanitizer
// settings and the locale), besides the ones the job sets.
std::vector<std::string> PassedEnvironment();

}  // namespace kpa

#endif
