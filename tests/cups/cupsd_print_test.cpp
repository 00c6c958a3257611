// Real documents through a real cupsd: PDF -> CUPS's own raster filters -> rastertoqx with
// the shipped PPD and the stand-in colour library -> a file queue.
#include <gtest/gtest.h>

#include <string>

#include "paths.h"
#include "process.h"
#include "qx_stream.h"

namespace {

qx::Job PrintThroughCupsd(const std::vector<std::string> &lpOptions, std::string *log) {
  kt::TempDir dir("kvprint");
  kt::ProcessOptions opt;
  opt.argv = {"/bin/sh", kt::SourceDir() + "/tests/cups/print-through-cupsd.sh", kt::BuildDir(),
              kt::SourceDir(), dir.file("job.prn")};
  for (const auto &o : lpOptions) opt.argv.push_back(o);
  opt.inheritEnv = true;
  kt::ProcessResult r = kt::RunProcess(opt);
  *log = r.err;
  EXPECT_EQ(0, r.status) << r.err;
  return qx::ParseJob(kt::ReadFile(dir.file("job.prn")));
}

TEST(CupsdPrint, CollatedCopiesOfAPdf) {
  KT_REQUIRE_ROOT();
  std::string log;
  qx::Job job = PrintThroughCupsd({"-n", "2", "-o", "Collate=True", "-o", "media=A6"}, &log);
  ASSERT_TRUE(job.ok) << job.error << log;
  ASSERT_EQ(4u, job.pages.size());  // two pages, two copies sent by the filter
  EXPECT_EQ("1", job.headerValue("@PJL SET QTY="));
  EXPECT_EQ("COLOR", job.headerValue("@PJL SET RENDERMODE="));
  for (const auto &p : job.pages) {
    EXPECT_EQ(4, p.start.u8(6));  // A6
    EXPECT_EQ(4u, p.planes.size());
  }
  EXPECT_EQ(std::vector<std::string>{"@PJL EOJ"}, job.trailerLines);
}

TEST(CupsdPrint, TwoSidedGreyFromIppAttributes) {
  KT_REQUIRE_ROOT();
  std::string log;
  qx::Job job = PrintThroughCupsd(
      {"-o", "sides=two-sided-long-edge", "-o", "print-color-mode=monochrome"}, &log);
  ASSERT_TRUE(job.ok) << job.error << log;
  EXPECT_EQ("ON", job.headerValue("@PJL SET DUPLEX="));
  EXPECT_EQ("2", job.headerValue("@PJL SET JOBATTR=PCNT:"));
  EXPECT_EQ("GRAYSCALE", job.headerValue("@PJL SET RENDERMODE="));
  ASSERT_EQ(2u, job.pages.size());
  for (const auto &p : job.pages) EXPECT_EQ(1u, p.planes.size());
}

}  // namespace
