// SPDX-License-Identifier: Apache-2.0
// What the PPDs' print options do to the printed planes, with the shipped colour library: every
// offered choice prints planes of its own, and a queue that still has the choices of the last
// release prints what its updated queue prints.
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "filter_harness.h"

namespace {

struct PpdCloser {
  void operator()(ppd_file_t *ppd) const { ppdClose(ppd); }
};
using PpdPtr = std::unique_ptr<ppd_file_t, PpdCloser>;

// The planes of every page, in stream order.
std::string Planes(const ft::FilterResult &r) {
  std::string all;
  for (const qx::Page &page : r.job.pages)
    for (const std::string &plane : page.planes) all += plane + '\0';
  return all;
}

ft::FilterResult Print(const std::string &ppd, const std::string &options,
                       const std::vector<qx::PageSpec> &pages) {
  ft::FilterRun run;
  run.ppd = ppd;
  run.options = options;
  run.pages = pages;
  run.env = {{"KAVREN_LIBDIR", kt::ColorLibDir()}};
  ft::FilterResult r = ft::RunFilter(run);
  EXPECT_EQ(r.proc.status, 0) << options << "\n" << r.proc.err;
  EXPECT_TRUE(r.job.ok) << options << ": " << r.job.error;
  return r;
}

// A colour chart (ramps, primaries and neutral greys) on A6, 128 lines: rows enough for the
// screens' tiles at 1200 dpi, and greys for the black-toner option.
std::vector<qx::PageSpec> ChartPage(int dpi) {
  return {ft::Page("a6,rgb,pattern=chart,h=128,dpi=" + std::to_string(dpi))};
}

struct GroupAt {
  const char *group;       // PPD group
  const char *resolution;  // Resolution choice
};

void PrintTo(const GroupAt &g, std::ostream *os) {
  *os << g.group << " at " << g.resolution;
}

class OptionEffect : public testing::TestWithParam<GroupAt> {};

// The options of the General group set the paper, the copies and the sheet handling; every
// option of the other groups renders, and each of its choices must give planes that no other
// choice gives at the same resolution. A choice that the PPD constrains against the
// resolution is not offered there.
TEST_P(OptionEffect, EveryOfferedChoicePrintsPlanesOfItsOwn) {
  const std::string path = ft::ShippedPpd();
  PpdPtr ppd(ppdOpenFile(path.c_str()));
  ASSERT_TRUE(ppd);
  const char *resolution = GetParam().resolution;
  const std::vector<qx::PageSpec> page = ChartPage(std::atoi(resolution));
  const ppd_group_t *group = nullptr;
  for (int g = 0; g < ppd->num_groups; ++g)
    if (std::string(ppd->groups[g].name) == GetParam().group) group = &ppd->groups[g];
  ASSERT_NE(group, nullptr);
  ASSERT_GT(group->num_options, 0);
  for (int o = 0; o < group->num_options; ++o) {
    const ppd_option_t &option = group->options[o];
    std::map<std::string, std::string> choiceOfPlanes;
    for (int c = 0; c < option.num_choices; ++c) {
      const std::string choice = option.choices[c].choice;
      const std::string mark = std::string(option.keyword) + "=" + choice;
      ppdMarkDefaults(ppd.get());
      ppdMarkOption(ppd.get(), "Resolution", resolution);
      if (ppdMarkOption(ppd.get(), option.keyword, choice.c_str()) > 0) continue;  // not offered
      const ft::FilterResult r =
          Print(path, std::string("PageSize=A6 Resolution=") + resolution + " " + mark, page);
      ASSERT_EQ(r.job.pages.size(), 1u) << mark;
      const auto [at, fresh] = choiceOfPlanes.emplace(Planes(r), choice);
      EXPECT_TRUE(fresh) << mark << " prints the planes of " << at->second;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ppd, OptionEffect,
    testing::Values(GroupAt{"Quality", "600x600dpi"}, GroupAt{"Quality", "1200x1200dpi"},
                    GroupAt{"ColorBalance", "600x600dpi"}, GroupAt{"ColorBalance", "1200x1200dpi"},
                    GroupAt{"ColorAdjust", "600x600dpi"}, GroupAt{"ColorAdjust", "1200x1200dpi"}),
    [](const testing::TestParamInfo<GroupAt> &i) {
      return std::string(i.param.group) + std::to_string(std::atoi(i.param.resolution));
    });

// The printer stream less the job's date and time.
std::string Undated(const std::string &stream) {
  std::string out = stream;
  for (const char *field : {"JOBATTR=DATE:", "JOBATTR=TIME:"})
    for (std::size_t at = out.find(field); at != std::string::npos; at = out.find(field, at))
      out.erase(at, out.find_first_of("\r\n", at) - at);
  return out;
}

// A queue made with the last release's PPD keeps its marked choices until its PPD is
// updated; the update keeps those the new PPD still offers and resets the others to the
// default. Both queues print the same stream.
TEST(StoredQueue, QueueWithTheLastReleasesChoicesPrintsAsItsUpdatedQueue) {
  const std::string released = kt::SourceDir() + "/tests/ppd/released/kavren-tx460w.ppd";
  struct Case {
    const char *stored;   // choices of the queue made with the released PPD
    const char *updated;  // what the updated queue keeps of them
  } cases[] = {
      {"Contrastbackground=-100 Contrastgraphic=50 Contrasttext=100", ""},
      {"Chromabackground=100 Chromagraphic=-75 Chromatext=-100", ""},
      {"Contrastimage=50 Chromaimage=-25 Contrasttext=-50 Chromatext=75",
       "Contrastimage=50 Chromaimage=-25"},
      {"Screen=Standard", ""},
      {"Screen=Standard Resolution=1200x1200dpi", "Resolution=1200x1200dpi"},
      {"Screen=Fineness", "Screen=Fineness"},
      {"Screen=Fineness Duplex=DuplexNoTumble", "Screen=Fineness Duplex=DuplexNoTumble"},
      {"Screen=Fineness Resolution=1200x1200dpi", "Screen=Fineness Resolution=1200x1200dpi"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored);
    const int dpi = std::string(c.stored).find("1200") != std::string::npos ? 1200 : 600;
    const std::vector<qx::PageSpec> pages = {
        ft::Page("letter,rgb,pattern=photo,h=200,dpi=" + std::to_string(dpi)),
        ft::Page("letter,grey,pattern=photo,h=200,dpi=" + std::to_string(dpi))};
    const ft::FilterResult before = Print(released, c.stored, pages);
    const ft::FilterResult after = Print(ft::ShippedPpd(), c.updated, pages);
    ASSERT_EQ(before.job.pages.size(), 2u);
    EXPECT_TRUE(Undated(before.proc.out) == Undated(after.proc.out));
  }
  // Fineness at 600 dpi, constrained away in the new PPD, prints as it did: as Gradation.
  const std::vector<qx::PageSpec> page = ChartPage(600);
  EXPECT_EQ(Planes(Print(released, "Screen=Fineness", page)),
            Planes(Print(ft::ShippedPpd(), "Screen=Gradation", page)));
}

}  // namespace
