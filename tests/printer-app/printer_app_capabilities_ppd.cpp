// SPDX-License-Identifier: Apache-2.0
// What IPP clients see of the printers equals their PPDs: for every model, the margins of each
// paper size and of the custom sizes (within a point), the custom size range and the
// resolutions, each once, as Get-Printer-Attributes reports them.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app_harness.h"
#include "models.h"
#include "paths.h"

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

}  // namespace
