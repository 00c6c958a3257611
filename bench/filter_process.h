// SPDX-License-Identifier: Apache-2.0
// Runs the real rastertoqx the way CUPS does (filter arguments, PPD, TMPDIR, the raster file
// as argument 6) and measures the child: wall-clock time and peak resident size.
#ifndef BENCH_FILTER_PROCESS_H
#define BENCH_FILTER_PROCESS_H

#include <cstdint>
#include <string>

namespace fb {

// argv[1] of this program when it runs as the measuring launcher; the second form feeds the
// filter's standard input through a pipe.
constexpr const char *kMeasureChildFlag = "--measure-child";
constexpr const char *kMeasureChildPipeFlag = "--measure-child-pipe";

// The launcher: argv = program, flag, report file, [input file with the pipe flag,] filter
// program, its arguments. Runs the filter with this process's environment and descriptors
// (with the pipe flag, standard input is a pipe that a child process fills from the input
// file, as the filter before this one in CUPS does), waits for it and writes
// "ru_maxrss_kb seconds wait_status" to the report file. Returns 0, or 2 on failure.
int MeasureChildMain(int argc, char **argv);

// Copies the file at path into the pipe's write end out, then exits the (child) process.
[[noreturn]] void FeedFileIntoPipe(const char *path, int out);

struct FilterRunResult {
  bool ok = false;        // started, exit status 0, and a job of the expected pages came out
  std::string error;      // why not
  double seconds = 0;     // wall-clock time from spawn to exit
  uint64_t maxRssKb = 0;  // the child's ru_maxrss
  uint64_t outputBytes = 0;
  int pages = 0;                  // pages in the printer stream
  uint64_t largestPageBytes = 0;  // compressed planes of the largest page
  std::string stream;             // the printer stream, when asked for
};

struct FilterRunOptions {
  bool viaPipe = false;     // raster on standard input through a pipe instead of argv[6]
  bool keepStream = false;  // keep the printer stream in the result
};

// Runs the filter on rasterPath with the option string; stdout, stderr and the spool files
// go to workDir. expectPages is checked against the job parsed from standard output.
FilterRunResult RunFilterProcess(const std::string &rasterPath, const std::string &options,
                                 const std::string &workDir, int expectPages,
                                 const FilterRunOptions &how = {});

}  // namespace fb

#endif
