// SPDX-License-Identifier: Apache-2.0
// The rendering and adjustment records built from real PPDs with marked choices, the
// instance creation through the test colour library, and its refusals.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "band_callbacks.h"
#include "colorlib_binding.h"
#include "command_blocks.h"
#include "geometry.h"
#include "job_state.h"
#include "line_feed.h"
#include "page_buffers.h"
#include "render_fixture.h"
#include "render_settings.h"

namespace {

using Marks = std::vector<std::pair<std::string, std::string>>;

uint32_t U32(const unsigned char *rec, int off) {
  uint32_t v;
  std::memcpy(&v, rec + off, 4);
  return v;
}
template <typename T>
T Pointer(const unsigned char *rec, int off) {
  T p;
  std::memcpy(&p, rec + off, sizeof p);
  return p;
}

class RenderRecords : public testing::Test {
 protected:
  void SetUp() override {
    rt::LoadTestColorLibrary();
    for (const char *v : {"KAVREN_TESTCL_REFUSE_INIT", "KAVREN_TESTCL_REFUSE_SCREEN",
                          "KAVREN_TESTCL_EXTRA_LINES", "KAVREN_TESTCL_LOG_LINES"})
      unsetenv(v);
    log_ = dir_.file("cl.log");
    setenv("KAVREN_TESTCL_LOG", log_.c_str(), 1);
    page_.FWPaperWidthInPixel = 512;
  }
  void TearDown() override {
    unsetenv("KAVREN_TESTCL_LOG");
    UnloadColorLibrary();
  }
  // Prepares the instances of a page from the marks and ends them again.
  bool Prepare(const Marks &marks, bool colour, uint32_t resolution, bool duplexLoop = false,
               unsigned mediaType = 0) {
    ppd_ = rt::OpenFixturePpd(dir_, "(Kavren TX460)", rt::RenderOptions(), marks);
    std::memset(&header_, 0, sizeof header_);
    header_.cupsBitsPerPixel = colour ? 24 : 8;
    header_.HWResolution[0] = header_.HWResolution[1] = resolution;
    header_.cupsMediaType = mediaType;
    bool ok = PrepareRenderInstances(ppd_.get(), page_, duplexLoop);
    if (ok) EndRenderInstances();
    return ok;
  }

  kt::TempDir dir_{"render"};
  std::string log_;
  rt::PpdPtr ppd_;
  PageState page_;
  cups_page_header2_t &header_ = page_.g_PageHeader;
};

// One expected field: record 'A' (m_adjuststr) or 'R' (m_vxrColor), offset, u32 value.
struct Field {
  char record;
  int offset;
  uint32_t value;
};
struct RecordCase {
  const char *name;
  bool colour;
  uint32_t resolution;
  Marks marks;
  std::vector<Field> fields;
};

TEST_F(RenderRecords, FieldsFromMarkedChoices) {
  const Marks cyan = {{"KRColorDensityCyanHigh", "+2"}, {"KRColorDensityCyanMid", "-1"}};
  const RecordCase cases[] = {
      {"colour balance",
       true,
       600,
       cyan,
       {{'A', 0, 8}, {'A', 80, 0}, {'A', 84, 0x530}, {'A', 88, 0}, {'A', 92, 0}}},
      {"colour balance on a grey page",
       false,
       600,
       cyan,
       {{'A', 0, 0}, {'A', 80, 0}, {'A', 84, 0}, {'A', 88, 0}, {'A', 92, 0}}},
      {"black low on a grey page",
       false,
       600,
       {{"KRColorDensityBlackLow", "-3"}},
       {{'A', 0, 8}, {'A', 80, 0x001}, {'A', 84, 0}}},
      {"brightness out of range",
       true,
       600,
       {{"StpBrightness", "150"}},
       {{'A', 0, 0}, {'A', 32, 0}, {'A', 44, 0}}},
      {"brightness -20",
       true,
       600,
       {{"StpBrightness", "-20"}},
       {{'A', 0, 4},
        {'A', 32, uint32_t(-20)},
        {'A', 36, uint32_t(-20)},
        {'A', 40, uint32_t(-20)},
        {'A', 44, uint32_t(-20)}}},
      // One contrast and one chroma for all four object types; the text and background
      // keywords of older PPDs are not read.
      {"contrast and chroma for every object",
       true,
       600,
       {{"Contrastimage", "25"},
        {"Chromaimage", "-40"},
        {"Chromatext", "100"},
        {"Contrastbackground", "-20"}},
       {{'A', 48, 25},
        {'A', 52, 25},
        {'A', 56, 25},
        {'A', 60, 25},
        {'A', 64, uint32_t(-40)},
        {'A', 68, uint32_t(-40)},
        {'A', 72, uint32_t(-40)},
        {'A', 76, uint32_t(-40)},
        {'A', 0, 0}}},
      {"photo, gradation, grey guarantee",
       true,
       600,
       {{"ImageType", "Photo"}, {"Screen", "Gradation"}, {"GrayGuarantee", "ON"}},
       {{'R', 24, 0x2044},
        {'R', 40, 1},
        {'R', 44, 0x301},
        {'R', 48, 12},
        {'R', 60, 2222},
        {'R', 64, 2},
        {'R', 68, 0}}},
      {"complementary",
       true,
       600,
       {{"ImageType", "Photo"},
        {"Screen", "Gradation"},
        {"GrayGuarantee", "ON"},
        {"IAM", "Complementary"}},
       {{'R', 24, 0x2048}, {'R', 40, 0}}},
      {"grey 1200 fineness",
       false,
       1200,
       {{"ImageType", "Photo"}, {"IAM", "Complementary"}, {"Screen", "Fineness"}},
       {{'R', 24, 0x44},
        {'R', 40, 0},
        {'R', 44, 0x601},
        {'R', 48, 24},
        {'R', 60, 2},
        {'R', 64, 0}}},
      {"colour 1200 graphics",
       true,
       1200,
       {{"ImageType", "Graphics"}},
       {{'R', 24, 0x44}, {'R', 40, 3}, {'R', 44, 0x401}, {'R', 48, 24}}},
  };
  for (const RecordCase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Prepare(c.marks, c.colour, c.resolution));
    for (const Field &f : c.fields) {
      const unsigned char *rec = f.record == 'A' ? m_adjuststr : m_vxrColor;
      EXPECT_EQ(U32(rec, f.offset), f.value) << f.record << " offset " << f.offset;
    }
    // Constants and the copies of every instance.
    EXPECT_EQ(U32(m_vxrColor, 28), 512u);
    EXPECT_EQ(U32(m_vxrColor, 32), 10000u);
    EXPECT_EQ(U32(m_vxrColor, 36), 10000u);
    EXPECT_EQ(U32(m_vxrColor, 52), 0u);
    const unsigned char kind[4] = {uint8_t(c.colour ? 2 : 1), uint8_t(c.colour ? 4 : 9), 1, 1};
    EXPECT_EQ(std::memcmp(m_vxrColor + 56, kind, 4), 0);
    for (const unsigned char *copy : {m_vxrColor1, m_vxrColor2, m_vxrColor3})
      EXPECT_EQ(std::memcmp(copy + 16, m_vxrColor + 16, 64), 0);
    for (const unsigned char *copy : {m_adjuststr1, m_adjuststr2, m_adjuststr3})
      EXPECT_EQ(std::memcmp(copy, m_adjuststr, 96), 0);
  }
}

TEST_F(RenderRecords, NoColourOptionGivesZeroAdjustment) {
  // A PPD without any of the colour keywords: nothing marked.
  ppd_ = rt::OpenFixturePpd(dir_, "(Kavren TX460)", {{"TonerMode", {"0", "1"}}}, {});
  std::memset(&header_, 0, sizeof header_);
  header_.cupsBitsPerPixel = 24;
  header_.HWResolution[0] = 600;
  std::memset(m_adjuststr, 0xAA, 96);
  ASSERT_TRUE(PrepareRenderInstances(ppd_.get(), page_, false));
  EndRenderInstances();
  const unsigned char zero[96] = {};
  EXPECT_EQ(std::memcmp(m_adjuststr, zero, 96), 0);
  EXPECT_EQ(U32(m_vxrColor, 24), 0x44u);
  EXPECT_EQ(U32(m_vxrColor, 44), 0x101u);
}

TEST_F(RenderRecords, CallbacksAndTablePrefix) {
  ASSERT_TRUE(Prepare({}, true, 600, false));
  const unsigned char *recs[4] = {m_vxrColor, m_vxrColor1, m_vxrColor2, m_vxrColor3};
  VXRLockCallback locks[4] = {LockBuffer, LockBuffer1, LockBuffer2, LockBuffer3};
  VXRUnlockCallback simplex[4] = {UnlockBuffer, UnlockBuffer1, UnlockBuffer2, UnlockBuffer3};
  VXRUnlockCallback duplex[4] = {dupUnlockBuffer, dupUnlockBuffer1, dupUnlockBuffer2,
                                 dupUnlockBuffer3};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Pointer<VXRLockCallback>(recs[i], 0), locks[i]) << i;
    EXPECT_EQ(Pointer<VXRUnlockCallback>(recs[i], 8), simplex[i]) << i;
    EXPECT_EQ(Pointer<uint64_t>(recs[i], 16), 0u) << i;
  }
  const char *prefix = Pointer<const char *>(m_vxrColor, 72);
  ASSERT_NE(prefix, nullptr);
  EXPECT_EQ(std::string(prefix), kt::TestColorLibDir() + "/KRTBL5Z");

  ASSERT_TRUE(Prepare({}, true, 600, true));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Pointer<VXRUnlockCallback>(recs[i], 8), duplex[i]) << i;

  // A product outside the table gives a null prefix.
  ppd_ = rt::OpenFixturePpd(dir_, "(Other Printer)", rt::RenderOptions(), {});
  ASSERT_TRUE(PrepareRenderInstances(ppd_.get(), page_, false));
  EndRenderInstances();
  EXPECT_EQ(Pointer<const char *>(m_vxrColor, 72), nullptr);
}

TEST_F(RenderRecords, MediaCode) {
  const struct {
    const char *name;
    Marks marks;
    unsigned mediaType, code, mediaTypeAfter;
  } cases[] = {
      {"covers overrides type 4", {{"MediaType", "Covers"}}, 4, 3, 2},
      {"type 7", {}, 7, 1, 7},
      {"type 0", {}, 0, 1, 0},
      {"type 3", {{"MediaType", "Thick"}}, 3, 4, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    page_.gdiStartPage.bytes[SP_MEDIA_CODE] = 0xEE;
    ASSERT_TRUE(Prepare(c.marks, true, 600, false, c.mediaType));
    EXPECT_EQ(page_.gdiStartPage.bytes[SP_MEDIA_CODE], c.code);
    EXPECT_EQ(header_.cupsMediaType, c.mediaTypeAfter);
  }
}

TEST_F(RenderRecords, LibraryReceivesRecordsInOrder) {
  Job job;
  ppd_ = rt::OpenFixturePpd(dir_, "(Kavren TX460)", rt::RenderOptions(),
                            {{"TonerMode", "2"}, {"KRColorDensityYellowHigh", "+1"}});
  job.g_ppd = ppd_.get();
  ReadTonerMode(job);
  EXPECT_EQ(job.TonerMode, 2);
  std::memset(&header_, 0, sizeof header_);
  header_.cupsBitsPerPixel = 24;
  header_.HWResolution[0] = 600;
  ASSERT_TRUE(PrepareRenderInstances(ppd_.get(), page_, false));
  ApplyTonerMode(job);
  EndRenderInstances();

  std::vector<std::string> calls;
  for (const std::string &l : rt::LogLines(log_)) calls.push_back(l.substr(0, l.find(' ')));
  std::vector<std::string> expected;
  for (const char *step : {"InitVXRCMS", "StartAdjustJob", "CreateVXRCMS", "UpdateScreenThread",
                           "UpdateScreenTonerTRC", "EndVXRCMS"})
    expected.insert(expected.end(), 4, step);
  EXPECT_EQ(calls, expected);

  const auto lines = rt::LogLines(log_);
  ASSERT_EQ(lines.size(), 24u);
  for (int i = 0; i < 4; ++i) {
    const std::string job = std::to_string(g_JobHandle[i]);
    EXPECT_EQ(rt::LogField(lines[i], "job"), job);
    EXPECT_EQ(rt::LogField(lines[i], "flags"), "0x44");
    EXPECT_EQ(rt::LogField(lines[i], "prefix"), kt::TestColorLibDir() + "/KRTBL5Z");
    EXPECT_EQ(rt::LogField(lines[4 + i], "adjust").substr(0, 8), "08000000");
    EXPECT_EQ(rt::LogField(lines[4 + i], "adjust").substr(184, 8), "00040000");  // Y word 0x400
    EXPECT_EQ(rt::LogField(lines[12 + i], "index"), std::to_string(i));
    EXPECT_EQ(rt::LogField(lines[12 + i], "threads"), "4");
    EXPECT_EQ(rt::LogField(lines[16 + i], "toner"), "2");
  }

  // Unmarked toner mode keeps the last one.
  ppd_ = rt::OpenFixturePpd(dir_, "(Kavren TX460)", {{"Screen", {"Auto"}}}, {});
  job.g_ppd = ppd_.get();
  ReadTonerMode(job);
  EXPECT_EQ(job.TonerMode, 2);
}

TEST_F(RenderRecords, RefusalsEndThePreparation) {
  const struct {
    const char *name, *variable, *value;
    int initCalls, screenCalls;
  } cases[] = {
      {"third instance refused", "KAVREN_TESTCL_REFUSE_INIT", "3", 4, 0},
      {"first instance refused", "KAVREN_TESTCL_REFUSE_INIT", "1", 4, 0},
      {"second screen refused", "KAVREN_TESTCL_REFUSE_SCREEN", "2", 4, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    rt::LoadTestColorLibrary();  // fresh call counters
    unlink(log_.c_str());
    setenv(c.variable, c.value, 1);
    EXPECT_FALSE(Prepare({}, true, 600));
    unsetenv(c.variable);
    // The filter exits here; the test ends the jobs the library did accept.
    for (int job : g_JobHandle)
      if (job >= 0) pfEndVXRCMS(job);
    int init = 0, screen = 0, adjust = 0;
    for (const std::string &l : rt::LogLines(log_)) {
      init += l.rfind("InitVXRCMS ", 0) == 0;
      screen += l.rfind("UpdateScreenThread ", 0) == 0;
      adjust += l.rfind("StartAdjustJob ", 0) == 0;
    }
    EXPECT_EQ(init, c.initCalls);
    EXPECT_EQ(screen, c.screenCalls);
    EXPECT_EQ(adjust, c.screenCalls);  // no adjustment after a refused instance
  }
}

TEST(RenderRecordsUnbound, NoLibraryIsARefusal) {
  UnloadColorLibrary();
  kt::TempDir dir("render");
  auto ppd = rt::OpenFixturePpd(dir, "(Kavren TX460)", rt::RenderOptions(), {});
  PageState page;
  page.g_PageHeader.cupsBitsPerPixel = 8;
  EXPECT_FALSE(PrepareRenderInstances(ppd.get(), page, false));
  ApplyTonerMode(Job{});  // harmless without a library
  EndRenderInstances();
}

}  // namespace
