// SPDX-License-Identifier: Apache-2.0
// rastertoqx: CUPS filter from CUPS raster (8-bit grey or 24-bit RGB) to the QXPL printer
// language in a PJL job. Usage: rastertoqx job user title copies options [file]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "colorlib_binding.h"
#include "exit_status.h"
#include "input_pipe.h"
#include "job_options.h"
#include "job_state.h"
#include "log_text.h"
#include "output.h"
#include "precheck.h"
#include "print_job.h"
#include "raster_input.h"
#include "signals.h"
#include "stderr_drain.h"
#include "tls_restart.h"

namespace {

// What the job holds outside its state structs, released whichever way the filter ends.
struct JobResources {
  Job &job;
  int rasterFd = 0;  // raster input: 0 (standard input) or the file of argument 6
  ~JobResources() {
    if (job.g_raster) cupsRasterClose(job.g_raster);
    job.g_raster = nullptr;
    ClosePpd(job.g_ppd);
    job.g_ppd = nullptr;
    if (rasterFd > 0) close(rasterFd);
    FreeJobOptions();
    UnloadColorLibrary();
  }
};

bool OpenRasterFile(const char *path, JobResources *resources) {
  if ((resources->rasterFd = open(path, O_RDONLY | O_CLOEXEC)) >= 0) return true;
  resources->rasterFd = 0;
  std::perror("ERROR: Unable to open raster file - ");
  sleep(1);
  return false;
}

bool BindColorLibrary() {
  bool opened = false;
  std::string product = ReadPpdProduct(std::getenv("PPD"), &opened);
  if (!opened) {
    std::fputs("ERROR: Unable to load PPD\n", stderr);
    LogPpdOpenFailure(std::getenv("PPD"));
    return false;
  }
  std::string err;
  if (!LoadColorLibrary(product.c_str(), &err)) {
    std::fprintf(stderr, "ERROR: %s\n", OneLine(err.c_str()).c_str());
    return false;
  }
  return true;
}

bool OpenJobPpd(Job &job) {
  if ((job.g_ppd = OpenPpd(std::getenv("PPD")))) return true;
  std::fputs("ERROR: Unable to load PPD\n", stderr);
  LogPpdOpenFailure(std::getenv("PPD"));
  return false;
}

void RaiseCoreLimit() {
  rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_CORE, &unlimited);
}

bool OpenRasterStream(Job &job, int fd) {
  EnlargeInputPipe(fd, kInputPipeBytes);
  job.g_RasterSource = RasterSource{};
  job.g_RasterSource.fd = fd;
  job.g_raster = OpenRasterSource(&job.g_RasterSource);
  if (!job.g_raster) std::fputs("ERROR: Unable to read the raster stream\n", stderr);
  return job.g_raster != nullptr;
}

}  // namespace

// The tests also run this main inside their own process, under another name.
#ifndef RASTERTOQX_MAIN
#define RASTERTOQX_MAIN main
#define RASTERTOQX_PROGRAM
#endif

namespace {

int RunJob(int argc, char *argv[]) {
  InstallEarlyHandlers();
  StartPrinterStream();
  ClearStatusBuffers();
  setbuf(stderr, nullptr);
  if (argc != 6 && argc != 7) return ExitCode(ExitStatus::kFailed);
  const char *user = argv[2], *title = argv[3], *options = argv[5];

  Job job;
  PageState page;
  JobResources resources{job};
  if (argc == 7 && !OpenRasterFile(argv[6], &resources)) return ExitCode(ExitStatus::kFailed);
  if (!BindColorLibrary()) return ExitCode(ExitStatus::kFailed);
  InstallCancelHandler();
  if (!OpenJobPpd(job)) return ExitCode(ExitStatus::kFailed);
  if (ResolveJobOptions(job, options) != ExitStatus::kOk) return ExitCode(ExitStatus::kFailed);
  RaiseCoreLimit();
  WriteSettingsDump(job.g_ppd, argv[1], title, options);

  job.g_DuplexMode = DecideDuplexMode(job.g_ppd);
  if (job.g_DuplexMode < 0) return ExitCode(ExitStatus::kFailed);
  const bool duplex = job.g_DuplexMode != 0;
  if (!duplex && !OpenRasterStream(job, resources.rasterFd)) return ExitCode(ExitStatus::kFailed);
  std::fputs("DEBUG: cupsRasterOpen  end\n", stderr);
  std::fputs("DEBUG: cupsRasterReadHeader2 start\n", stderr);
  if (duplex) {
    NoteBetweenPages(false);
    if (!OpenRasterStream(job, resources.rasterFd)) return ExitCode(ExitStatus::kFailed);
  }

  if (ExitStatus st = PrintPages(job, page, duplex); st != ExitStatus::kOk) return ExitCode(st);
  if (ExitStatus st = SendJob(job, page, duplex, title, user); st != ExitStatus::kOk)
    return ExitCode(st);
  NoteBetweenPages(false);
  if (!Canceled) std::fputs("INFO: Ready to print.\n", stderr);
  return ExitCode(ExitStatus::kOk);
}

}  // namespace

int RASTERTOQX_MAIN(int argc, char *argv[]) {
#ifdef RASTERTOQX_PROGRAM
  RestartWithoutTlsSetUp(argv);
#endif
  const int status = RunJob(argc, argv);
#ifdef RASTERTOQX_PROGRAM
  // The reason of a failed job reaches the queue only if it is read before the filter ends:
  // up to 2 s for the reader.
  if (status != ExitCode(ExitStatus::kOk)) WaitUntilPipeIsRead(2, 2000);
#endif
  return status;
}
