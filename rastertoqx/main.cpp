// SPDX-License-Identifier: Apache-2.0
// rastertoqx: CUPS filter from CUPS raster (8-bit grey or 24-bit RGB) to the QXPL printer
// language in a PJL job. Usage: rastertoqx job user title copies options [file]
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "colorlib_binding.h"
#include "duplex.h"
#include "input_pipe.h"
#include "job_options.h"
#include "job_state.h"
#include "output.h"
#include "page_buffers.h"
#include "page_loop.h"
#include "pjl.h"
#include "precheck.h"
#include "raster_input.h"
#include "signals.h"
#include "spool.h"

namespace {

int g_rasterFd = 0;  // raster input: 0 (standard input) or the file of argument 6

// Releases what the job holds, whichever way the filter ends.
struct JobResources {
  ~JobResources() {
    ReleasePageBuffers();
    if (g_raster) cupsRasterClose(g_raster);
    g_raster = nullptr;
    ClosePpd(g_ppd);
    g_ppd = nullptr;
    if (g_rasterFd > 0) close(g_rasterFd);
    g_rasterFd = 0;
    FreeJobOptions();
    UnloadColorLibrary();
  }
};

// A job that ends with an error sends nothing and leaves no spool file behind.
int FailJob(int status) {
  DeleteAllSpoolFiles();
  return status;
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
    std::fprintf(stderr, "ERROR: vxrcmsmac open fail:%s\n", err.c_str());
    return false;
  }
  return true;
}

void RaiseCoreLimit() {
  rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_CORE, &unlimited);
}

bool OpenRasterStream() {
  EnlargeInputPipe(g_rasterFd, kInputPipeBytes);
  g_RasterSource = RasterSource{};
  g_RasterSource.fd = g_rasterFd;
  g_raster = OpenRasterSource(&g_RasterSource);
  if (!g_raster) std::fputs("ERROR: Unable to read the raster stream\n", stderr);
  return g_raster != nullptr;
}

}  // namespace

int main(int argc, char *argv[]) {
  InstallEarlyHandlers();
  ClearStatusBuffers();
  setbuf(stderr, nullptr);
  imagerotationflag = 0;
  OutputColorID = 0;
  if (argc != 6 && argc != 7) return 1;

  JobResources resources;
  if (argc == 7 && (g_rasterFd = open(argv[6], O_RDONLY | O_CLOEXEC)) < 0) {
    g_rasterFd = 0;
    std::perror("ERROR: Unable to open raster file - ");
    sleep(1);
    return 1;
  }
  if (!BindColorLibrary()) return 1;
  Canceled = 0;
  InstallCancelHandler();

  if (!(g_ppd = OpenPpd(std::getenv("PPD")))) {
    std::fputs("ERROR: Unable to load PPD\n", stderr);
    LogPpdOpenFailure(std::getenv("PPD"));
    return 1;
  }
  if (ResolveJobOptions(g_ppd, argv[5])) return 1;
  RaiseCoreLimit();
  WriteSettingsDump(g_ppd, argv[1], argv[3], argv[5]);
  g_DuplexMode = DecideDuplexMode(g_ppd);
  if (g_DuplexMode < 0) return 1;
  if (g_DuplexMode == 0 && !OpenRasterStream()) return 1;
  std::fputs("INFO: cupsRasterOpen  end\n", stderr);
  Page = 0;
  std::fputs("INFO: cupsRasterReadHeader2 start\n", stderr);

  if (g_DuplexMode == 0) {
    if (int st = RunPageLoop(false)) return FailJob(st);
    g_ismiddlepage = 0;
    g_PageHeader = g_SavedPageHeader;
    if (!ReplayCopies(argv[3], argv[2])) return FailJob(1);
  } else {
    g_ismiddlepage = 0;
    Page = 0;
    if (!OpenRasterStream()) return 1;
    if (int st = RunPageLoop(true)) return FailJob(st);
    if (int st = AddFillerPage()) return FailJob(st);
    if (!AssembleDuplex(argv[3], argv[2])) return FailJob(1);
  }

  WriteJobTrailer();
  if (OutputFailed()) return FailJob(1);
  g_ismiddlepage = 0;
  if (!Canceled) std::fputs("INFO: Ready to print.\n", stderr);
  return 0;
}
