// SPDX-License-Identifier: Apache-2.0
// Runs rastertoqx the way CUPS does (argv, PPD, TMPDIR, raster file or a pipe on standard
// input) and parses what it wrote. A job runs the filter's own main inside the test's process
// unless it needs the program itself: asked for with process, or for a pipe, a child hook,
// signals or a slow reader.
#ifndef TESTS_FILTER_HARNESS_H
#define TESTS_FILTER_HARNESS_H

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "paths.h"
#include "process.h"
#include "qx_stream.h"
#include "raster_writer.h"

namespace ft {

struct FilterRun {
  std::vector<qx::PageSpec> pages;
  std::string ppd;                         // path; default: the TX460W PPD
  std::string options;                     // argv[5]
  std::map<std::string, std::string> env;  // added to the filter's environment
  bool viaStdin = false;                   // raster through a pipe instead of argv[6]
  std::vector<std::string> argvOverride;   // whole argv (after the program) when set
  std::size_t stdinChunk = 0;              // with viaStdin: feed in pieces of this size
  std::function<void(int pid, std::size_t written)> onChunk;
  bool closeStdoutEarly = false;
  std::function<void(int pid, const std::string &out)> onStdout;  // after every read
  std::size_t stdoutReadSize = 65536;
  std::function<void()> inChild;  // run in the filter's process before exec
  qx::RasterFormat format = qx::RasterFormat::kV3;
  std::function<void(std::string &raster)> editRaster;  // changes the stream before the run
  bool process = false;     // run the built program even when the job needs nothing of it
  bool keepPlanes = false;  // the decoded planes in FilterResult::planes
};

struct FilterResult {
  kt::ProcessResult proc;
  qx::Job job;
  std::vector<std::string> spoolLeft;  // files left in the filter's TMPDIR
  bool inProcess = false;              // the job ran in the test's process
  // With keepPlanes: each page's planes as decoded (empty for a stream that does not decode).
  std::vector<std::vector<qx::Bitmap>> planes;
};

std::string ShippedPpd(const std::string &name = "kavren-tx460w.ppd");
// A copy of a shipped PPD with text appended, or with one line replaced, in dir.
std::string PpdVariant(const kt::TempDir &dir, const std::string &append,
                       const std::string &from = "", const std::string &to = "");

// Runs the job; every plane of the stream that decodes must be JBIG-KIT's own encoding of
// that plane (the filter's encoder writes JBIG-KIT's bytes), else the test fails.
FilterResult RunFilter(const FilterRun &run);

// JBIG-KIT's encoding of a plane with the filter's options.
std::string JbigKitStream(const qx::Bitmap &plane);

// A page from its compact description (raster_writer.h); fails the test on a bad one.
qx::PageSpec Page(const std::string &desc);
// Line counts of the pages in the order they were sent: tests give their pages distinct
// heights to tell them apart.
std::vector<uint32_t> SentHeights(const qx::Job &job);

// Overwrites a 32-bit field (at byte offset field of cups_page_header2_t) in the header of
// page (0-based) of an uncompressed (version 3) raster stream.
void SetHeaderField(std::string &raster, std::size_t page, std::size_t field, uint32_t value);

// Number of page-start blocks in a (partial) printer stream that begin at byte from or later.
int CountStartBlocks(const std::string &out, std::size_t from = 0);

// Lines of standard error that start with prefix.
std::vector<std::string> LinesWith(const std::string &err, const std::string &prefix);

// The planes the test colour library makes of a page: one bitmap per plane (C, M, Y, K;
// grey: K only) of fw x H, upright or turned by 180 degrees. A turned line is mirrored
// across mirrorWidth pixels (0: fw); a grey row keeps greyRowBytes bytes (0: all).
struct ExpectedPlanes {
  std::vector<qx::Bitmap> planes;  // C, M, Y, K or K
};
ExpectedPlanes PredictPlanes(const qx::PageSpec &page, uint32_t fw, bool turned,
                             uint32_t mirrorWidth = 0, uint32_t greyRowBytes = 0);

// Decoded planes of a page in the order C, M, Y, K (grey: K).
std::vector<qx::Bitmap> DecodePlanes(const qx::Page &page);
// Fails the test unless the page's decoded planes are exactly the expected ones.
void ExpectPlanesMatch(const qx::Page &page, const ExpectedPlanes &want, const char *what);

}  // namespace ft

#endif
