// SPDX-License-Identifier: Apache-2.0
// Test fixtures for the printer application: the application started on loopback with a
// private spool, state and control socket; a socket:// printer of the test that keeps every
// connection in its own file; IPP queries of job states; a capturing filter wrapper; and the
// comparison of a captured printer stream with the filter's own output for the same raster.
#ifndef TESTS_PRINTER_APP_APP_HARNESS_H
#define TESTS_PRINTER_APP_APP_HARNESS_H

#include <cups/ipp.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "paths.h"

namespace kt {

// A free TCP port on 127.0.0.1 (bound and released; the caller binds it next).
int FreePort();

// Listens on 127.0.0.1 (a free port, or the one given) and writes connection n to
// DIR/conn-n.prn, closing the file when the peer closes.
class SocketPrinter {
 public:
  explicit SocketPrinter(const std::string &dir, int port = 0);
  ~SocketPrinter();
  int port() const { return port_; }
  std::string uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  // Waits until n connections have ended; returns their streams (empty after timeout).
  std::vector<std::string> WaitForStreams(size_t n, double seconds = 180);
  // Connections ended so far.
  size_t streams() const { return done_; }

 private:
  void Run();
  std::string dir_;
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> done_{0};
  std::thread thread_;
};

struct JobStatus {
  int state = 0;        // job-state (3..9), 0 when the job was not found
  std::string reasons;  // job-state-reasons, comma separated
  std::string message;  // job-printer-state-message
  int impressions = 0;  // job-impressions-completed
  bool finished() const { return state >= 7; }
};

// The environment that keeps a server's files in dir: root's control socket (SNAP_COMMON), a
// user's control socket and PAPPL's temporary files (TMPDIR), its TLS key and settings (HOME).
std::map<std::string, std::string> PrivateServerEnvironment(const std::string &dir);

// The running application.
class PrinterApp {
 public:
  // The application's jobs run AppFilterPath() with AppColorLibDir(). extraEnv: added to its
  // environment, replacing those (KAVREN_FILTER, KAVREN_LIBDIR, ...).
  // serverOptions: "name=value" server options that replace the defaults of the same name or
  // add to them; "name=" drops the default (listen-hostname=: every address). Run by root
  // the server stays root (user=root) unless user=NAME says whom it becomes; its folder is
  // then NAME's.
  explicit PrinterApp(const std::map<std::string, std::string> &extraEnv = {},
                      const std::vector<std::string> &serverOptions = {});
  ~PrinterApp();
  // Stops the server with SIGTERM (killed after timeout seconds) and reports whether it
  // exited by itself.
  bool Stop(double timeout = 90);
  // Starts the server again with the same spool, state and log; false when it does not answer.
  bool Restart();
  bool ok() const { return ok_; }
  int port() const { return port_; }
  int pid() const { return pid_; }
  const std::string &dir() const { return dir_.path(); }
  // The server's log, then its own output (an ASan report, a crash message), how it ended
  // once it has exited, and where its processes were when WaitJob gave up on a job.
  std::string log() const;
  // False once the server has exited.
  bool running() const;
  std::string printerUri(const std::string &printer) const;

  // Runs the application's own command line client ("add", "submit", ...) against it.
  struct Result {
    int status;
    std::string out, err;
  };
  Result Run(const std::vector<std::string> &args) const;
  bool AddPrinter(const std::string &name, const std::string &driver, const std::string &uri);
  // submit -d PRINTER -o OPTIONS FILE; returns the job id, 0 on failure (err gets the output).
  int Submit(const std::string &printer, const std::string &file, const std::string &options,
             std::string *err = nullptr);
  JobStatus Job(const std::string &printer, int jobId) const;
  // Waits until the job is finished (canceled, aborted, completed) or the server has exited.
  JobStatus WaitJob(const std::string &printer, int jobId, double seconds = 180) const;
  // One printer attribute as text ("" when absent).
  std::string PrinterAttribute(const std::string &printer, const std::string &name) const;
  // The Get-Printer-Attributes response for the named attributes; nullptr when the server does
  // not answer. The caller ippDelete()s it.
  ipp_t *PrinterAttributes(const std::string &printer, const std::vector<std::string> &names) const;
  // printer-state (3 idle, 4 processing, 5 stopped) and printer-state-message.
  int PrinterState(const std::string &printer, std::string *message = nullptr) const;

 private:
  void GiveFolderTo(const std::string &user);
  TempDir dir_{"kvapp"};
  int port_ = 0;
  int pid_ = -1;
  mutable bool exited_ = false;  // reaped by running(); exitStatus_ is its wait status
  mutable int exitStatus_ = 0;
  mutable std::string overrun_;  // where the processes were when WaitJob gave up
  bool ok_ = false;
  std::map<std::string, std::string> env_;
  std::vector<std::string> serverOptions_;
  void Start();
};

// A filter wrapper that records each job's arguments and raster in DIR/job-ID.args/.ras
// before running the real filter; returns its path.
std::string WriteCapturingFilter(const std::string &dir, const std::string &realFilter);

struct CapturedJob {
  std::vector<std::string> args;  // argv[1..5]
  std::string raster;             // the raster stream the filter read
  std::string ppd;                // PPD path from its environment
};
CapturedJob ReadCapturedJob(const std::string &dir, int jobId);

// Runs the application's filter (AppFilterPath()) directly on the captured raster with the
// captured arguments and PPD and returns its standard output.
std::string RunFilterDirectly(const CapturedJob &job, std::string *err);

// Compares two printer streams decoded: PJL lines (except date and time), every command
// block, and every plane decoded to its bitmap. Empty when equal, else the first difference.
std::string CompareDecodedStreams(const std::string &a, const std::string &b);

// A small PDF (PostScript through Ghostscript's pdfwrite): pages of widthPt x lengthPt.
std::string MakePdf(const std::string &path, int pages, int widthPt, int lengthPt);
// A grey JPEG of w x h pixels.
std::string MakeGreyJpeg(const std::string &path, int w, int h);

}  // namespace kt

#endif
