// SPDX-License-Identifier: Apache-2.0
// What IPP clients see of the printers equals their PPDs: for every model, the margins of each
// paper size and of the custom sizes (within a point), the custom size range and the
// resolutions, each once, as Get-Printer-Attributes reports them; and a CUPS driverless queue
// made from them has real sizes and prints a grey page's right part.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app_harness.h"
#include "models.h"
#include "paths.h"
#include "process.h"
#include "qx_stream.h"

namespace {

// Hundredths of millimetres in a point; "within a point" below.
constexpr double kHmmPerPt = 2540.0 / 72.0;

struct Margins {
  double bottom, left, right, top;  // points
};

struct PpdSize {
  std::string name;
  double width, length;  // points
  Margins margins;
};

// What the PPD says about the geometry and resolutions of a model.
struct PpdTruth {
  std::vector<PpdSize> sizes;
  double minWidth = 0, minLength = 0, maxWidth = 0, maxLength = 0;  // custom range, points
  Margins customMargins{};
  std::set<int> resolutions;  // dpi of the Resolution choices
  std::string defaultSize;
};

PpdTruth ReadPpd(const std::string &path) {
  PpdTruth t;
  ppd_file_t *ppd = ppdOpenFile(path.c_str());
  if (!ppd) return t;
  for (int i = 0; i < ppd->num_sizes; ++i) {
    const ppd_size_t &s = ppd->sizes[i];
    if (std::string(s.name) == "Custom") continue;
    t.sizes.push_back(
        {s.name, s.width, s.length, {s.bottom, s.left, s.width - s.right, s.length - s.top}});
  }
  t.minWidth = ppd->custom_min[0];
  t.minLength = ppd->custom_min[1];
  t.maxWidth = ppd->custom_max[0];
  t.maxLength = ppd->custom_max[1];
  t.customMargins = {ppd->custom_margins[1], ppd->custom_margins[0], ppd->custom_margins[2],
                     ppd->custom_margins[3]};
  if (ppd_option_t *o = ppdFindOption(ppd, "Resolution"))
    for (int i = 0; i < o->num_choices; ++i) t.resolutions.insert(std::atoi(o->choices[i].choice));
  if (ppd_option_t *o = ppdFindOption(ppd, "PageSize")) t.defaultSize = o->defchoice;
  ppdClose(ppd);
  return t;
}

int Member(ipp_t *col, const char *name) {
  ipp_attribute_t *a = ippFindAttribute(col, name, IPP_TAG_INTEGER);
  return a ? ippGetInteger(a, 0) : -1;
}

// The media-col margins of col against the PPD's, within a point.
void ExpectMargins(ipp_t *col, const Margins &m, const std::string &what) {
  EXPECT_NEAR(m.bottom * kHmmPerPt, Member(col, "media-bottom-margin"), kHmmPerPt) << what;
  EXPECT_NEAR(m.left * kHmmPerPt, Member(col, "media-left-margin"), kHmmPerPt) << what;
  EXPECT_NEAR(m.right * kHmmPerPt, Member(col, "media-right-margin"), kHmmPerPt) << what;
  EXPECT_NEAR(m.top * kHmmPerPt, Member(col, "media-top-margin"), kHmmPerPt) << what;
}

// The named PPD size of a width x length in hundredths of millimetres, within 1 mm as the
// application matches a job's size (16K is 184 mm wide by its PWG name, 524 points in the PPD).
const PpdSize *SizeFor(const PpdTruth &t, int width, int length) {
  constexpr double kSameSize = 100;
  for (const PpdSize &s : t.sizes)
    if (std::fabs(s.width * kHmmPerPt - width) <= kSameSize &&
        std::fabs(s.length * kHmmPerPt - length) <= kSameSize)
      return &s;
  return nullptr;
}

ipp_t *MediaSize(ipp_t *col) {
  ipp_attribute_t *a = ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION);
  return a ? ippGetCollection(a, 0) : nullptr;
}

std::set<int> ResolutionSet(ipp_attribute_t *a, int *count) {
  std::set<int> dpi;
  *count = ippGetCount(a);
  for (int i = 0; i < *count; ++i) {
    int y;
    ipp_res_t units;
    int x = ippGetResolution(a, i, &y, &units);
    EXPECT_EQ(x, y);
    EXPECT_EQ(IPP_RES_PER_INCH, units);
    dpi.insert(x);
  }
  return dpi;
}

void ExpectPrinterMatchesPpd(ipp_t *rs, const PpdTruth &ppd, const std::string &model) {
  // Every named size once and the custom range once, each with the PPD's margins.
  ipp_attribute_t *db = ippFindAttribute(rs, "media-col-database", IPP_TAG_BEGIN_COLLECTION);
  ASSERT_NE(nullptr, db) << model;
  std::set<std::string> seen;
  int customs = 0;
  for (int i = 0; i < ippGetCount(db); ++i) {
    ipp_t *col = ippGetCollection(db, i);
    ipp_t *size = MediaSize(col);
    ASSERT_NE(nullptr, size) << model;
    ipp_attribute_t *x = ippFindAttribute(size, "x-dimension", IPP_TAG_ZERO);
    ipp_attribute_t *y = ippFindAttribute(size, "y-dimension", IPP_TAG_ZERO);
    ASSERT_TRUE(x && y) << model;
    if (ippGetValueTag(x) == IPP_TAG_RANGE) {
      ++customs;
      int maxW, maxL;
      int minW = ippGetRange(x, 0, &maxW), minL = ippGetRange(y, 0, &maxL);
      EXPECT_NEAR(ppd.minWidth * kHmmPerPt, minW, kHmmPerPt) << model;
      EXPECT_NEAR(ppd.minLength * kHmmPerPt, minL, kHmmPerPt) << model;
      EXPECT_NEAR(ppd.maxWidth * kHmmPerPt, maxW, kHmmPerPt) << model;
      EXPECT_NEAR(ppd.maxLength * kHmmPerPt, maxL, kHmmPerPt) << model;
      ExpectMargins(col, ppd.customMargins, model + " custom sizes");
      continue;
    }
    const PpdSize *s = SizeFor(ppd, ippGetInteger(x, 0), ippGetInteger(y, 0));
    ASSERT_NE(nullptr, s) << model << ": " << ippGetInteger(x, 0) << "x" << ippGetInteger(y, 0)
                          << " is no size of the PPD";
    EXPECT_TRUE(seen.insert(s->name).second) << model << ": " << s->name << " twice";
    ExpectMargins(col, s->margins, model + " " + s->name);
  }
  EXPECT_EQ(ppd.sizes.size(), seen.size()) << model;
  EXPECT_EQ(1, customs) << model;

  // Each side's supported margins: the PPD's, each once.
  struct Side {
    const char *attr;
    double Margins::*side;
  } sides[] = {{"media-bottom-margin-supported", &Margins::bottom},
               {"media-left-margin-supported", &Margins::left},
               {"media-right-margin-supported", &Margins::right},
               {"media-top-margin-supported", &Margins::top}};
  for (const Side &side : sides) {
    std::set<long> want;
    for (const PpdSize &s : ppd.sizes) want.insert(std::lround(s.margins.*side.side * kHmmPerPt));
    want.insert(std::lround(ppd.customMargins.*side.side * kHmmPerPt));
    ipp_attribute_t *a = ippFindAttribute(rs, side.attr, IPP_TAG_INTEGER);
    ASSERT_NE(nullptr, a) << model << " " << side.attr;
    ASSERT_EQ(static_cast<int>(want.size()), ippGetCount(a)) << model << " " << side.attr;
    std::set<long> got;
    for (int i = 0; i < ippGetCount(a); ++i) got.insert(ippGetInteger(a, i));
    EXPECT_EQ(want.size(), got.size()) << model << " " << side.attr << ": a value twice";
    auto w = want.begin();
    for (long g : got) EXPECT_NEAR(*w++, g, kHmmPerPt) << model << " " << side.attr;
  }

  // The loaded and the default media: the PPD's default size with its margins.
  for (const char *name : {"media-col-ready", "media-col-default"}) {
    ipp_attribute_t *a = ippFindAttribute(rs, name, IPP_TAG_BEGIN_COLLECTION);
    ASSERT_NE(nullptr, a) << model << " " << name;
    ASSERT_EQ(1, ippGetCount(a)) << model << " " << name;
    ipp_t *size = MediaSize(ippGetCollection(a, 0));
    ASSERT_NE(nullptr, size) << model << " " << name;
    const PpdSize *s = SizeFor(ppd, Member(size, "x-dimension"), Member(size, "y-dimension"));
    ASSERT_NE(nullptr, s) << model << " " << name;
    EXPECT_EQ(ppd.defaultSize, s->name) << model << " " << name;
    ExpectMargins(ippGetCollection(a, 0), s->margins, model + " " + name);
  }

  // The PPD's resolutions, each once, for IPP and PWG raster clients alike.
  for (const char *name :
       {"printer-resolution-supported", "pwg-raster-document-resolution-supported"}) {
    ipp_attribute_t *a = ippFindAttribute(rs, name, IPP_TAG_RESOLUTION);
    ASSERT_NE(nullptr, a) << model << " " << name;
    int count = 0;
    EXPECT_EQ(ppd.resolutions, ResolutionSet(a, &count)) << model << " " << name;
    EXPECT_EQ(static_cast<int>(ppd.resolutions.size()), count) << model << " " << name;
  }
}

TEST(PrinterAppCapabilities, EveryModelReportsItsPpdsGeometryAndResolutions) {
  kt::TempDir dir("kvcaps");
  kt::SocketPrinter printer(dir.path());
  kt::PrinterApp app;
  ASSERT_TRUE(app.ok()) << app.log();
  const std::vector<std::string> names = {"media-col-database",
                                          "media-col-ready",
                                          "media-col-default",
                                          "media-bottom-margin-supported",
                                          "media-left-margin-supported",
                                          "media-right-margin-supported",
                                          "media-top-margin-supported",
                                          "printer-resolution-supported",
                                          "pwg-raster-document-resolution-supported"};
  for (const kpa::Model &m : kpa::Models()) {
    const std::string queue = std::string(m.driver).substr(7);  // "tx460w" of "kavren_tx460w"
    ASSERT_TRUE(app.AddPrinter(queue, m.driver, printer.uri())) << m.driver << "\n" << app.log();
    const PpdTruth ppd = ReadPpd(kt::PpdDir() + "/" + m.ppd);
    ASSERT_FALSE(ppd.sizes.empty()) << m.ppd;
    std::unique_ptr<ipp_t, decltype(&ippDelete)> rs(app.PrinterAttributes(queue, names),
                                                    &ippDelete);
    ASSERT_NE(nullptr, rs) << m.driver;
    ExpectPrinterMatchesPpd(rs.get(), ppd, m.driver);
  }
}

// The first page header of a CUPS raster stream and the first and last column of its first
// line that holds the colour value ink (8-bit grey), -1 when none.
struct RasterPage {
  cups_page_header2_t header{};
  int firstInk = -1, lastInk = -1;
};
RasterPage ReadFirstPage(const std::string &path, unsigned char ink) {
  RasterPage p;
  int fd = open(path.c_str(), O_RDONLY);
  cups_raster_t *r = fd >= 0 ? cupsRasterOpen(fd, CUPS_RASTER_READ) : nullptr;
  if (r && cupsRasterReadHeader2(r, &p.header)) {
    std::vector<unsigned char> line(p.header.cupsBytesPerLine);
    // The middle line: the fixture's bars run over the middle of the page.
    for (unsigned y = 0; y <= p.header.cupsHeight / 2; ++y)
      if (cupsRasterReadPixels(r, line.data(), p.header.cupsBytesPerLine) == 0) break;
    for (unsigned x = 0; p.header.cupsBitsPerPixel == 8 && x < p.header.cupsWidth; ++x)
      if (line[x] == ink) {
        if (p.firstInk < 0) p.firstInk = static_cast<int>(x);
        p.lastInk = static_cast<int>(x);
      }
  }
  if (r) cupsRasterClose(r);
  if (fd >= 0) close(fd);
  return p;
}

// A driverless queue of a private cupsd on the printer: its sizes are the printer's by name,
// none borderless, its default one of them, with the PPD's margins; and a grey A6 page with a
// black bar up to 5 points inside the right margin reaches the filter as a whole page and the
// printer with the bar.
TEST(PrinterAppCapabilities, CupsDriverlessQueueHasRealSizesAndPrintsTheRightEdge) {
  KT_REQUIRE_ROOT();
  kt::TempDir cap("kvcapq");
  const std::string filter = kt::WriteCapturingFilter(cap.path(), kt::AppFilterPath());
  kt::SocketPrinter printer(cap.path());
  kt::PrinterApp app({{"KAVREN_FILTER", filter}});
  ASSERT_TRUE(app.ok()) << app.log();
  ASSERT_TRUE(app.AddPrinter("kv", "kavren_tx460w", printer.uri())) << app.log();
  // A6 is 297 points wide and prints to 273.24; the bar ends at 268.
  kt::WriteFile(cap.file("bar.ps"),
                "%!PS\n<< /PageSize [297 420] >> setpagedevice\n"
                "0 setgray 248 40 20 340 rectfill 0.5 setgray 0 40 20 340 rectfill showpage\n");
  kt::ProcessOptions gs;
  gs.argv = {"/usr/bin/gs",
             "-q",
             "-dSAFER",
             "-dBATCH",
             "-dNOPAUSE",
             "-sDEVICE=pdfwrite",
             "-sOutputFile=" + cap.file("bar.pdf"),
             cap.file("bar.ps")};
  gs.inheritEnv = true;
  ASSERT_EQ(0, kt::RunProcess(gs).status);
  kt::ProcessOptions opt;
  opt.argv = {"/bin/sh",
              kt::SourceDir() + "/tests/printer_app/everywhere-queue.sh",
              kt::SourceDir(),
              app.printerUri("kv"),
              cap.file("bar.pdf"),
              "-o",
              "media=A6",
              "-o",
              "print-color-mode=monochrome"};
  opt.inheritEnv = true;
  opt.env["QUEUE_PPD"] = cap.file("queue.ppd");
  kt::ProcessResult r = kt::RunProcess(opt);
  ASSERT_EQ(0, r.status) << r.err;

  // The queue's PPD, whose options lpoptions lists: no size is borderless, the default one
  // exists, and every size has the printer's margins.
  EXPECT_EQ(std::string::npos, kt::ReadFile(cap.file("queue.ppd")).find("Borderless"));
  const PpdTruth queue = ReadPpd(cap.file("queue.ppd"));
  const PpdTruth ours = ReadPpd(kt::PpdDir() + "/kavren-tx460w.ppd");
  ASSERT_FALSE(queue.sizes.empty());
  bool defaultFound = false;
  for (const PpdSize &s : queue.sizes) {
    defaultFound |= s.name == queue.defaultSize;
    const PpdSize *o = SizeFor(ours, static_cast<int>(std::lround(s.width * kHmmPerPt)),
                               static_cast<int>(std::lround(s.length * kHmmPerPt)));
    ASSERT_NE(nullptr, o) << s.name;
    EXPECT_NEAR(o->margins.bottom, s.margins.bottom, 1) << s.name;
    EXPECT_NEAR(o->margins.left, s.margins.left, 1) << s.name;
    EXPECT_NEAR(o->margins.right, s.margins.right, 1) << s.name;
    EXPECT_NEAR(o->margins.top, s.margins.top, 1) << s.name;
  }
  EXPECT_TRUE(defaultFound) << queue.defaultSize;

  // The raster the filter read: the whole A6 sheet at 600 dpi, the bars where the page has them.
  ASSERT_EQ(1u, printer.WaitForStreams(1).size());
  kt::CapturedJob c = kt::ReadCapturedJob(cap.path(), 1);
  ASSERT_FALSE(c.raster.empty());
  kt::WriteFile(cap.file("job.ras"), c.raster);
  const RasterPage black = ReadFirstPage(cap.file("job.ras"), 0);
  EXPECT_EQ(297u, black.header.PageSize[0]);
  EXPECT_EQ(420u, black.header.PageSize[1]);
  EXPECT_EQ(2475u, black.header.cupsWidth);  // 297 points at 600 dpi
  EXPECT_EQ(3500u, black.header.cupsHeight);
  EXPECT_NEAR(248 * 600 / 72, black.firstInk, 3);
  EXPECT_NEAR(268 * 600 / 72, black.lastInk, 3);
  const RasterPage grey = ReadFirstPage(cap.file("job.ras"), 128);
  EXPECT_NEAR(0, grey.firstInk, 3);
  // The printer's black plane holds the bar up to its right end.
  qx::Job job = qx::ParseJob(printer.WaitForStreams(1)[0]);
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_EQ(1u, job.pages.size());
  ASSERT_EQ(1u, job.pages[0].planes.size());
  qx::Bitmap k;
  std::string err;
  ASSERT_TRUE(qx::DecodeJbig(job.pages[0].planes[0], &k, &err)) << err;
  const uint32_t row = k.height / 2;
  EXPECT_TRUE(k.get(static_cast<uint32_t>(black.lastInk) - 2, row));
  EXPECT_TRUE(k.get(static_cast<uint32_t>(black.firstInk) + 2, row));
}

}  // namespace
