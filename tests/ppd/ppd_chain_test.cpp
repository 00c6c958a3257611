// SPDX-License-Identifier: Apache-2.0
// The shipped PPD in the real CUPS chain: a two-page PDF through cupsfilter (pdftopdf and
// gstoraster) to CUPS raster, read back with libcups. Shows what the filter receives in its
// page headers for copies, collation, colour mode, resolution, media type and sides.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "paths.h"
#include "process.h"

namespace {

constexpr long kAny = -1;  // field not checked

struct ChainRow {
  const char *name;
  std::vector<std::string> args;  // cupsfilter arguments besides -p/-m and the file
  long numCopies, collate, colorSpace, bitsPerPixel, resolution, mediaType, duplex;
};

const ChainRow kChain[] = {
    // pdftopdf leaves the copies to the page header; the pages are not repeated.
    // Collate is not checked here: gstoraster of cups-filters 1.28 misreads pdftopdf's
    // "%%PDFTOPDFCollate : true" comment and clears the field the PPD code set, so the
    // filter has to take collation from the marked "Collate" choice.
    {"CollatedCopies", {"-n", "2", "-o", "Collate=True"}, 2, kAny, 18, 8, 600, 0, 0},
    {"UncollatedCopies", {"-n", "2"}, 2, 0, 18, 8, 600, 0, 0},
    {"ExplicitlyUncollated", {"-n", "2", "-o", "Collate=False"}, 2, 0, 18, 8, 600, 0, 0},
    {"GrayCoversAt1200",
     {"-o", "Resolution=1200x1200dpi", "-o", "MediaType=Covers"},
     1,
     0,
     18,
     8,
     1200,
     2,
     0},
    {"Color", {"-o", "ColorModel=RGB", "-o", "MediaType=Thick"}, 1, 0, 1, 24, 600, 1, 0},
    {"SidesLongEdge", {"-o", "sides=two-sided-long-edge"}, 1, 0, 18, 8, 600, 0, 1},
};

// Runs a program with this process's environment.
kt::ProcessResult RunTool(std::vector<std::string> argv) {
  kt::ProcessOptions options;
  options.argv = std::move(argv);
  options.inheritEnv = true;
  return kt::RunProcess(options);
}

struct RasterCloser {
  void operator()(cups_raster_t *r) const { cupsRasterClose(r); }
};

// Reads every page header of a raster file, skipping the pixel data.
std::vector<cups_page_header2_t> ReadHeaders(const std::string &path) {
  std::vector<cups_page_header2_t> pages;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return pages;
  {
    std::unique_ptr<cups_raster_t, RasterCloser> raster(cupsRasterOpen(fd, CUPS_RASTER_READ));
    cups_page_header2_t h;
    while (raster && cupsRasterReadHeader2(raster.get(), &h)) {
      pages.push_back(h);
      std::vector<unsigned char> line(h.cupsBytesPerLine);
      for (unsigned y = 0; y < h.cupsHeight; ++y)
        if (cupsRasterReadPixels(raster.get(), line.data(), h.cupsBytesPerLine) == 0) break;
    }
  }
  close(fd);
  return pages;
}

void PrintTo(const ChainRow &row, std::ostream *os) {
  *os << row.name;
}

class PpdChain : public ::testing::TestWithParam<ChainRow> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new kt::TempDir("ppdchain");
    kt::WriteFile(dir_->file("two.ps"),
                  "%!PS\n/Helvetica findfont 24 scalefont setfont\n"
                  "72 72 moveto (One) show showpage\n72 72 moveto (Two) show showpage\n");
    kt::ProcessResult r =
        RunTool({"/usr/bin/gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite",
                 "-sPAPERSIZE=a6", "-sOutputFile=" + dir_->file("two.pdf"), dir_->file("two.ps")});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static kt::TempDir *dir_;
};

kt::TempDir *PpdChain::dir_ = nullptr;

TEST_P(PpdChain, PageHeadersCarryTheChoices) {
  const ChainRow &row = GetParam();
  // A6 grey by default keeps the raster small.
  std::vector<std::string> argv = {"/usr/sbin/cupsfilter",
                                   "-p",
                                   kt::PpdDir() + "/kavren-tx460.ppd",
                                   "-m",
                                   "application/vnd.cups-raster",
                                   "-o",
                                   "PageSize=A6",
                                   "-o",
                                   "ColorModel=Gray"};
  argv.insert(argv.end(), row.args.begin(), row.args.end());
  argv.push_back(dir_->file("two.pdf"));
  std::string out = dir_->file(std::string(row.name) + ".ras");
  kt::ProcessResult r = RunTool(argv);
  ASSERT_EQ(r.status, 0) << r.err;
  kt::WriteFile(out, r.out);
  r.out.clear();

  std::vector<cups_page_header2_t> pages = ReadHeaders(out);
  unlink(out.c_str());
  ASSERT_EQ(pages.size(), 2u) << "copies must not repeat the pages";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const cups_page_header2_t &h = pages[i];
    SCOPED_TRACE("page " + std::to_string(i + 1));
    EXPECT_EQ(h.PageSize[0], 297u);
    EXPECT_EQ(h.PageSize[1], 420u);
    auto check = [](long want, unsigned got, const char *field) {
      if (want != kAny) {
        EXPECT_EQ(got, static_cast<unsigned>(want)) << field;
      }
    };
    check(row.numCopies, h.NumCopies, "NumCopies");
    check(row.collate, h.Collate, "Collate");
    check(row.colorSpace, h.cupsColorSpace, "cupsColorSpace");
    check(row.bitsPerPixel, h.cupsBitsPerPixel, "cupsBitsPerPixel");
    check(row.resolution, h.HWResolution[0], "HWResolution");
    check(row.mediaType, h.cupsMediaType, "cupsMediaType");
    check(row.duplex, h.Duplex, "Duplex");
    RecordProperty("Collate" + std::to_string(i + 1), static_cast<int>(h.Collate));
  }
}

INSTANTIATE_TEST_SUITE_P(Ppd, PpdChain, ::testing::ValuesIn(kChain),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
