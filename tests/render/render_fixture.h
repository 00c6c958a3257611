// SPDX-License-Identifier: Apache-2.0
// Fixtures of the render tests: small PPDs opened by libcups with marked choices, the test
// colour library loaded per test, and a page run that feeds lines through the four
// instances the way the page loop does.
#ifndef TESTS_RENDER_RENDER_FIXTURE_H
#define TESTS_RENDER_RENDER_FIXTURE_H

#include <cups/ppd.h>
#include <cups/raster.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "job_state.h"
#include "paths.h"

namespace rt {

using Marks = std::vector<std::pair<std::string, std::string>>;

struct PpdOption {
  std::string keyword;
  std::vector<std::string> choices;  // the first is the default
};

// Options of the fixture PPD: every keyword the render settings read, and the contrast and
// chroma keywords of older PPDs that they no longer read.
std::vector<PpdOption> RenderOptions();

struct PpdCloser {
  void operator()(ppd_file_t *ppd) const;
};
using PpdPtr = std::unique_ptr<ppd_file_t, PpdCloser>;

// Writes a PPD with the product and options into dir and opens it with libcups; marks the
// defaults when markDefaults, then each (keyword, choice) of marks. Fails the test when
// the PPD does not open or a mark does not take.
PpdPtr OpenFixturePpd(const kt::TempDir &dir, const std::string &product,
                      const std::vector<PpdOption> &options, const Marks &marks,
                      bool markDefaults = true);

// Loads the test colour library for "(Kavren TX460)" from the build; unloading resets the
// library's call counters.
void LoadTestColorLibrary();

// One page through the line functions, with the line width given here instead of the page
// geometry; the rest of the job (duplex mode, page number, paper model, resolution class)
// and the page's paper width are set by the caller.
struct PageSetup {
  bool colour = true;
  int fw = 512;               // FWPaperWidthInPixel
  uint32_t height = 5;        // cupsHeight
  uint32_t resolution = 600;  // header HWResolution
  uint32_t bytesPerLine = 0;  // cupsBytesPerLine; 0: fw pixels
  bool duplexLoop = false;
};
using LineMaker = std::function<void(uint32_t n, unsigned char *line, uint32_t bytes)>;

// The filter's page steps after the geometry (SetUpPage: page buffers, instances, bands) and
// its line step (RenderPageLines: line n on the worker of instance n mod 4), which
// ends the instances; the PPD is the job's for the page. The planes stay allocated in state.
void RunPage(Job &job, PageState &state, ppd_file_t *ppd, const PageSetup &page,
             const LineMaker &makeLine);

// Lines of a log file written by the test colour library.
std::vector<std::string> LogLines(const std::string &path);
// Value of "key=" in a log line ("" when absent).
std::string LogField(const std::string &line, const std::string &key);

}  // namespace rt

#endif
