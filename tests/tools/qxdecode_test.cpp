// SPDX-License-Identifier: Apache-2.0
// The qxdecode command: exit statuses, the structure it prints, and the pages it renders.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "paths.h"
#include "qx_decode.h"
#include "tools_fixtures.h"

namespace {

struct Png {
  uint32_t width = 0, height = 0;
  int channels = 0;
  std::vector<unsigned char> pixels;
  const unsigned char *at(uint32_t x, uint32_t y) const {
    return &pixels[(size_t{y} * width + x) * static_cast<size_t>(channels)];
  }
};

bool ReadPng(const std::string &path, Png *out) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  out->channels = (img.format & PNG_FORMAT_FLAG_COLOR) ? 3 : 1;
  img.format = out->channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  out->width = img.width;
  out->height = img.height;
  out->pixels.resize(PNG_IMAGE_SIZE(img));
  return png_image_finish_read(&img, nullptr, out->pixels.data(), 0, nullptr) != 0;
}

std::string Decoder() {
  return kt::ToolPath("qxdecode");
}

TEST(ToolsQxdecode, PrintsTheStructureOfAGoodJob) {
  kt::TempDir dir("tools");
  kt::WriteFile(dir.file("job.prn"), tt::SmallJob());
  kt::ProcessResult r = tt::Run({Decoder(), dir.file("job.prn")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const char *want : {"@PJL SET RESOLUTION=600", "block sj", "mode 1, copies 1, check ok",
                           "page 1: colour", "paper code 1 (Letter)", "line width 64, lines 130",
                           "resolution 600", "paper 2159 x 2794 (0.1 mm)", "plane Y", "plane K",
                           "JBIG 64x130", "l0 128", "options 0x40, 2 stripes", "cancel 0, check ok",
                           "page 2: grey", "trailer: @PJL EOJ", "job ok: 2 pages"})
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;

  // The same from standard input, and the summary: one line per page.
  r = tt::Run({Decoder(), "--summary"}, tt::SmallJob());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << r.out;
  EXPECT_NE(r.out.find("page 1: colour 64x130 code 1 media 0 600 dpi"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("page 2: grey 64x130"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("job: 2 pages, copies 1, @PJL EOJ"), std::string::npos) << r.out;
}

TEST(ToolsQxdecode, RendersPagesAsPngAndPlanesAsPbm) {
  kt::TempDir dir("tools");
  std::vector<qx::Bitmap> bm;
  kt::WriteFile(dir.file("job.prn"), tt::SmallJob(&bm));
  kt::ProcessResult r = tt::Run({Decoder(), "--png", dir.path(), "--pbm", dir.file("job.prn")});
  ASSERT_EQ(r.status, 0) << r.err;

  Png colour, grey;
  ASSERT_TRUE(ReadPng(dir.file("page-001.png"), &colour));
  ASSERT_TRUE(ReadPng(dir.file("page-002.png"), &grey));
  EXPECT_EQ(colour.width, 64u);
  EXPECT_EQ(colour.height, 130u);
  EXPECT_EQ(colour.channels, 3);
  EXPECT_EQ(grey.channels, 1);
  // Subtractive composite: Y (x < 16) removes blue, M (16 <= x < 32) green, C (y % 3 == 0) red,
  // K (x == y) everything.
  struct Px {
    uint32_t x, y;
    unsigned char r, g, b;
  };
  const Px px[] = {{40, 1, 255, 255, 255}, {5, 1, 255, 255, 0}, {20, 1, 255, 0, 255},
                   {40, 3, 0, 255, 255},   {5, 3, 0, 255, 0},   {7, 7, 0, 0, 0}};
  for (const auto &p : px) {
    const unsigned char *v = colour.at(p.x, p.y);
    EXPECT_EQ(v[0], p.r) << p.x << "," << p.y;
    EXPECT_EQ(v[1], p.g) << p.x << "," << p.y;
    EXPECT_EQ(v[2], p.b) << p.x << "," << p.y;
  }
  for (uint32_t x = 0; x < 64; ++x) EXPECT_EQ(*grey.at(x, 2), bm[4].get(x, 2) ? 0 : 255) << x;

  // The PBMs hold the planes bit for bit.
  const size_t size = bm[0].rowBytes() * bm[0].height;
  const std::string yPbm = kt::ReadFile(dir.file("page-001-Y.pbm"));
  EXPECT_EQ(yPbm.substr(0, 10), "P4\n64 130\n");
  EXPECT_EQ(yPbm.substr(yPbm.size() - size), std::string(bm[0].bits.begin(), bm[0].bits.end()));
  EXPECT_EQ(kt::ReadFile(dir.file("page-002-K.pbm")).size(), 10 + size);

  // -o PREFIX names the files after the prefix.
  r = tt::Run({Decoder(), "-o", dir.file("out"), dir.file("job.prn")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ReadPng(dir.file("out-001.png"), &colour));
  EXPECT_TRUE(ReadPng(dir.file("out-002.png"), &grey));
}

TEST(ToolsQxdecode, ExitStatuses) {
  kt::TempDir dir("tools");
  const std::string good = tt::SmallJob();
  kt::WriteFile(dir.file("job.prn"), good);
  struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string input;
    int status;
    const char *err;
  };
  // A plane whose data is not JBIG but whose lengths and blocks are right.
  std::string badPlane = good;
  const qx::Job parsed = qx::ParseJob(good);
  badPlane[parsed.pages[1].planeOffsets[0] + 2] = 7;  // planes byte of the grey page's BIH
  // Planes of 64 x 130 announced by the page-start block as 72 x 130.
  std::vector<qx::Bitmap> bm;
  tt::SmallJob(&bm);
  const std::string wrongSize = tt::MakeJob({{{tt::EncodePlane(bm[4])}, 72, 130, 0}});
  const Case cases[] = {
      {"good job", {}, good, 0, ""},
      {"job followed by garbage", {}, good + "x", 1, "1 bytes after the end of the job"},
      {"second job truncated", {}, good + good.substr(0, 200), 1, "error at offset"},
      {"truncated job", {}, good.substr(0, good.size() - 100), 1, "error at offset"},
      {"garbage", {}, "garbage", 1, "error at offset 0 (0x0)"},
      {"undecodable plane", {}, badPlane, 1, "page 2 plane K"},
      {"plane of another size", {}, wrongSize, 1, "is 64x130, the page-start block says 72x130"},
      {"unknown option", {"--colour"}, good, 2, "unknown option --colour"},
      {"png without dir", {"--png"}, good, 2, "--png needs an argument"},
      {"pbm alone", {"--pbm"}, good, 2, "--pbm needs"},
      {"two inputs", {"a", "b"}, good, 2, "more than one input"},
      {"missing file", {dir.file("none.prn")}, "", 2, "cannot open"},
      {"unwritable png dir", {"--png", dir.file("no/such/dir")}, good, 2, "cannot create"},
  };
  for (const auto &c : cases) {
    std::vector<std::string> argv{Decoder()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    kt::ProcessResult r = tt::Run(argv, c.input);
    EXPECT_EQ(r.signal, 0) << c.name;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
  }
}

// A stream of several jobs, as CUPS sends a job of several documents with
// separate-documents copies: every job is reported, and the pages are numbered through.
TEST(ToolsQxdecode, ReadsEveryJobOfAStream) {
  kt::TempDir dir("tools");
  const std::string job = tt::SmallJob();
  kt::WriteFile(dir.file("jobs.prn"), job + job + job);
  kt::ProcessResult r = tt::Run({Decoder(), "--png", dir.path(), dir.file("jobs.prn")});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const std::string &want :
       {std::string("== job 1 @0 (0x0)\njob: ") + std::to_string(job.size()) + " bytes",
        "== job 2 @" + std::to_string(job.size()), "== job 3 @" + std::to_string(2 * job.size()),
        std::string("page 6: grey"), std::string("stream ok: 3 jobs\n")})
    EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  EXPECT_EQ(6u, kt::ListDir(dir.path()).size() - 1);  // page-001.png ... page-006.png, jobs.prn

  r = tt::Run({Decoder(), "--summary"}, job + job);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("page 4: grey 64x130"), std::string::npos) << r.out;
  EXPECT_EQ(2, [&] {
    int n = 0;
    for (std::size_t at = 0; (at = r.out.find("job: 2 pages", at)) != std::string::npos; ++at) ++n;
    return n;
  }()) << r.out;
}

TEST(ToolsQxdecode, HelpOnStandardOutput) {
  for (const char *flag : {"--help", "-h"}) {
    kt::ProcessResult r = tt::Run({Decoder(), flag});
    EXPECT_EQ(r.status, 0) << flag;
    EXPECT_EQ(r.out.rfind("usage: qxdecode", 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
}

// A truncation of the job at a sample of offsets, run through the command itself: always a
// clean report with status 1 (the in-process test covers every offset).
TEST(ToolsQxdecode, TruncatedJobsEndCleanly) {
  const std::string good = tt::SmallJob();
  for (size_t n = 0; n < good.size(); n += 37) {
    kt::ProcessResult r = tt::Run({Decoder()}, good.substr(0, n));
    ASSERT_EQ(r.signal, 0) << n;
    ASSERT_EQ(r.err.find("Sanitizer"), std::string::npos) << n << ": " << r.err;
    ASSERT_EQ(r.status, 1) << n << ": " << r.err;
  }
}

// A few hundred bytes that announce a page of 65536 x 32768 pixels (a 2 GB grey image): the
// page is refused by its page-start block, before any plane is decoded.
TEST(ToolsQxdecode, RefusesPagesLargerThanThePrintersMake) {
  const qx::Bitmap small = tt::MakeBitmap(64, 130, [](uint32_t x, uint32_t y) { return x == y; });
  std::string plane = tt::EncodePlane(small);
  auto putBe32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) plane[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  putBe32(4, 65536);  // the JBIG header's width and height
  putBe32(8, 32768);
  tt::TestPage page{{plane}, 65536, 32768};
  const std::string job = tt::MakeJob({page});
  const size_t spAt = job.find("\x1bQX@sp");
  ASSERT_NE(spAt, std::string::npos);
  kt::TempDir dir("tools");
  kt::WriteFile(dir.file("job.prn"), job);
  kt::ProcessResult r = tt::Run({Decoder(), "--png", dir.path(), dir.file("job.prn")});
  EXPECT_EQ(r.status, 1) << r.err;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%zX", spAt);
  EXPECT_EQ(r.err, "qxdecode: page 1 block sp @" + std::to_string(spAt) + " (0x" + hex +
                       "): 65536x32768 is larger than any page (16896x16800)\n");
  EXPECT_EQ(kt::ListDir(dir.path()), std::vector<std::string>{"job.prn"}) << "no image written";

  // The largest page the filter makes still decodes.
  const qx::Bitmap largest =
      tt::MakeBitmap(16896, 16800, [](uint32_t x, uint32_t y) { return x == 0 && y == 0; });
  tt::TestPage big{{tt::EncodePlane(largest)}, 16896, 16800};
  r = tt::Run({Decoder(), "--summary"}, tt::MakeJob({big}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("page 1: grey 16896x16800"), std::string::npos) << r.out;
}

}  // namespace
