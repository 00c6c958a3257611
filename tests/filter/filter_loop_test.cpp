// The page loop in-process, with the pause after each page shortened, for jobs too long
// to run through the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "colorlib_binding.h"
#include "job_options.h"
#include "job_state.h"
#include "page_loop.h"
#include "raster_input.h"
#include "paths.h"
#include "raster_writer.h"
#include "spool.h"

namespace {

TEST(FilterLoop, JobHoldsAtMost2048Pages) {
  kt::TempDir dir;
  setenv("TMPDIR", dir.path().c_str(), 1);
  setenv("KAVREN_LIBDIR", kt::TestColorLibDir().c_str(), 1);
  std::string err;
  ASSERT_TRUE(LoadColorLibrary("(Kavren TX460)", &err)) << err;
  qx::PageSpec page;
  ASSERT_TRUE(qx::ParsePageSpec("a6,grey,pattern=black,h=1", &page, &err)) << err;
  std::string raster = dir.file("long.ras");
  ASSERT_TRUE(qx::WriteRasterFile(raster, std::vector<qx::PageSpec>(2049, page), &err)) << err;

  g_ppd = OpenPpd((kt::PpdDir() + "/kavren-tx460.ppd").c_str());
  ASSERT_NE(nullptr, g_ppd);
  ASSERT_EQ(0, ResolveJobOptions(g_ppd, ""));
  int fd = open(raster.c_str(), O_RDONLY);
  g_RasterSource = RasterSource{};
  g_RasterSource.fd = fd;
  g_raster = OpenRasterSource(&g_RasterSource);
  g_PagePauseSeconds = 0;
  Page = 0;
  testing::internal::CaptureStderr();
  int status = RunPageLoop(false);
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(1, status);
  EXPECT_NE(std::string::npos,
            messages.find("ERROR: Too many pages: a job holds at most 2048 pages"));
  DeleteAllSpoolFiles();
  EXPECT_TRUE(kt::ListDir(dir.path()).size() == 1);  // only the raster file is left

  cupsRasterClose(g_raster);
  close(fd);
  ClosePpd(g_ppd);
  FreeJobOptions();
  UnloadColorLibrary();
}

}  // namespace
