// SPDX-License-Identifier: Apache-2.0
// Command blocks, page geometry and the PJL header as pure functions.
#include <fcntl.h>
#include <gtest/gtest.h>
extern "C" {
#include <jbig.h>
}
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "command_blocks.h"
#include "geometry.h"
#include "input_pipe.h"
#include "jbig_compress.h"
#include "job_state.h"
#include "page_buffers.h"
#include "paths.h"
#include "pjl.h"
#include "qx_stream.h"
#include "stderr_drain.h"

namespace {

TEST(FilterBlocks, KeepAliveBytes) {
  unsigned char b[64];
  BuildKeepAliveBlock(b);
  const unsigned char head[] = {0x1B, 0x51, 0x58, 0x40, 0x6E, 0x6C};
  EXPECT_EQ(0, std::memcmp(b, head, 6));
  for (int i = 6; i < 63; ++i) EXPECT_EQ(0, b[i]) << i;
  EXPECT_EQ(0x50, b[63]);
}

TEST(FilterBlocks, EndPageCheckBytes) {
  unsigned char b[64];
  BuildEndPageBlock(b, false);
  EXPECT_EQ(0x47, b[63]);
  EXPECT_EQ(0, b[6]);
  BuildEndPageBlock(b, true);
  EXPECT_EQ(0x46, b[63]);
  EXPECT_EQ(1, b[6]);
}

TEST(FilterBlocks, JobStartCopiesLow16Bits) {
  unsigned char b[64];
  BuildJobStartBlock(b, 1, static_cast<uint16_t>(70000));
  EXPECT_EQ(0x70, b[8]);
  EXPECT_EQ(0x11, b[9]);
  EXPECT_EQ(1, b[6]);
  EXPECT_EQ(BlockCheckByte(b), b[63]);
  EXPECT_EQ(std::string("sj"), std::string(reinterpret_cast<char *>(b + 4), 2));
}

struct GeometryCase {
  const char *name;
  uint32_t w, l, r;
  int model;
  uint32_t customMargin;
  uint8_t code;
  int fw;
  uint32_t paperWidth;
  uint16_t wmm, lmm;
  int modelAfter;
  uint32_t marginAfter;
};

// Paper models by name, so that the cases keep their sizes when the table gains a row.
constexpr int M(const char *name) {
  return product::PaperModelForName(name);
}

const GeometryCase kGeometry[] = {
    {"Letter600", 612, 792, 600, M("Letter"), 0, 1, 5120, 5100, 2159, 2794, M("Letter"), 0},
    {"Letter1200", 612, 792, 1200, M("Letter"), 0, 1, 10240, 10200, 2159, 2794, M("Letter"), 0},
    {"LetterLandscape", 792, 612, 600, M("Letter"), 0, 1, 5120, 5100, 2159, 2794, M("Letter"), 0},
    {"A6LongEdgeFirst", 420, 297, 600, M("A6"), 0, 4, 2560, 2475, 1047, 1481, M("A6"), 0},
    {"A5NotTurnedBecomesCustom", 595, 420, 600, M("A5"), 0, 0, 5120, 5119, 2099, 1481, kCustomPaper,
     4760},
    {"A5LongEdgeModel", 595, 420, 600, M("A5LEF"), 0, 10, 5120, 4958, 2099, 1481, M("A5LEF"), 0},
    {"Legal", 612, 1008, 600, M("Legal"), 0, 9, 5120, 5100, 2159, 3556, M("Legal"), 0},
    {"Custom500x700", 500, 700, 600, kCustomPaper, 0, 0, 4608, 4607, 1763, 2469, kCustomPaper,
     3968},
    {"Custom500x700At1200", 500, 700, 1200, kCustomPaper, 0, 0, 8704, 8702, 1763, 2469,
     kCustomPaper, 3968},
    {"LetterJobA4LandscapeFirst", 842, 595, 600, M("Letter"), 0, 0, 5120, 5119, 2099, 2970,
     kCustomPaper, 4760},
    {"SecondLandscapeCustom", 842, 595, 600, kCustomPaper, 4760, 0, 7168, 7167, 2970, 2099,
     kCustomPaper, 6818},
    {"ExactMultipleOf512", 1536, 2000, 600, kCustomPaper, 0, 0, 12800, 12800, 5418, 7055,
     kCustomPaper, 12602},
    {"ExactMultipleAt1200", 768, 2000, 1200, kCustomPaper, 0, 0, 12800, 12800, 2709, 7055,
     kCustomPaper, 6202},
};

void PrintTo(const GeometryCase &c, std::ostream *os) {
  *os << c.name;
}

class FilterGeometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(FilterGeometry, MatchesTable) {
  const GeometryCase &c = GetParam();
  PageGeometry g = ComputePageGeometry(c.w, c.l, c.r, c.model, c.customMargin);
  EXPECT_EQ(c.code, g.paper_code);
  EXPECT_EQ(c.fw, g.fw);
  EXPECT_EQ(c.paperWidth, g.paper_width);
  EXPECT_EQ(c.wmm, g.width_01mm);
  EXPECT_EQ(c.lmm, g.length_01mm);
  EXPECT_EQ(c.modelAfter, g.pagemodel);
  if (c.modelAfter == kCustomPaper) {
    EXPECT_EQ(c.marginAfter, g.custom_margin);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, FilterGeometry, ::testing::ValuesIn(kGeometry),
                         [](const auto &info) { return std::string(info.param.name); });

// The float steps of a custom size saturate instead of overflowing (the page check keeps
// such sizes away from the program; the geometry stays defined for any header).
TEST(FilterGeometry, ExtremeCustomSizesStayDefined) {
  PageGeometry huge = ComputePageGeometry(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 11, 0);
  EXPECT_EQ(kCustomPaper, huge.pagemodel);
  EXPECT_EQ(0u, huge.paper_width);  // the negative float difference saturates at 0
  PageGeometry wide = ComputePageGeometry(0xFFFFFFFFu, 100, 1200, 11, 0);
  EXPECT_EQ(0, wide.fw % 512);
}

TEST(FilterGeometry, ApplyFillsBlockAndState) {
  cups_page_header2_t h{};
  h.PageSize[0] = 792;
  h.PageSize[1] = 612;
  h.HWResolution[0] = 600;
  h.cupsHeight = 10;
  h.cupsBitsPerPixel = 8;
  Job job;
  PageState page;
  page.g_PageHeader = h;
  unsigned char *const block = page.gdiStartPage.bytes;
  std::memset(block, 0xAA, kBlockSize);
  ApplyPageGeometry(job, page);
  FillStartPageValues(page);
  EXPECT_EQ(612u, page.g_PageHeader.PageSize[0]);  // turned upright in the header itself
  EXPECT_EQ(5120, page.FWPaperWidthInPixel);
  EXPECT_EQ(1, block[6]);
  EXPECT_EQ(2159, GetLE16(block + 44));
  EXPECT_EQ(2794, GetLE16(block + 46));
  EXPECT_EQ(5120u, GetLE32(block + 8));
  EXPECT_EQ(10u, GetLE32(block + 12));
  EXPECT_EQ(6400u, GetLE32(block + 16));
  EXPECT_EQ(6400u, GetLE32(block + 20));
  EXPECT_EQ(1600u, GetLE32(block + 24));  // grey: B x H / 4
  for (int i = 28; i < 40; ++i) EXPECT_EQ(0, block[i]) << i;
  EXPECT_EQ(600, GetLE16(block + 42));
}

TEST(FilterPjl, AttributeLineNeutralisesControlBytesAndLength) {
  EXPECT_EQ("@PJL SET JOBATTR=DOC:a  c\r\n", JobAttrLine("DOC", "a\r\nc"));
  EXPECT_EQ("@PJL SET JOBATTR=DOC:x y\r\n", JobAttrLine("DOC", std::string("x\x7Fy")));
  std::string line = JobAttrLine("DOC", std::string(1000, 'z'));
  EXPECT_EQ(255u, line.size());
  EXPECT_EQ("\r\n", line.substr(253));
  // A cut never splits a UTF-8 character.
  std::string utf;
  for (int i = 0; i < 200; ++i) utf += "\xC3\xA9";
  line = JobAttrLine("DOC", utf);
  EXPECT_LE(line.size(), 255u);
  std::string value = line.substr(21, line.size() - 23);
  EXPECT_EQ(0u, value.size() % 2);
}

TEST(FilterPjl, HeaderOfSimplexGreyJob) {
  cups_page_header2_t h{};
  h.NumCopies = 2;
  h.cupsBitsPerPixel = 8;
  h.HWResolution[0] = 600;
  const Job job;  // simplex
  std::string out = BuildJobHeader(job, h, 1, "doc", "me", "host", "12/18/2026", "10:00:00");
  const std::string expect =
      "\x1b%-12345X@PJL JOB NAME=PRINTER\r\n@PJL SET JOBATTR=HST:host\r\n"
      "@PJL SET JOBATTR=USR:me\r\n@PJL SET JOBATTR=DOC:doc\r\n"
      "@PJL SET JOBATTR=DATE:12/18/2026\r\n@PJL SET JOBATTR=TIME:10:00:00\r\n"
      "@PJL SET DUPLEX=OFF\r\n@PJL SET MEDIASOURCE=0\r\n@PJL SET RENDERMODE=GRAYSCALE\r\n"
      "@PJL SET RESOLUTION=600\r\n@PJL SET BITSPERPIXEL=1\r\n@PJL SET COPIES=2\r\n"
      "@PJL ENTER LANGUAGE=QXPL\r\n";
  ASSERT_EQ(expect.size() + 64, out.size());
  EXPECT_EQ(expect, out.substr(0, expect.size()));
  EXPECT_EQ(2, out[expect.size() + 8]);
}

struct DuplexCase {
  const char *name;
  int page, odd;
  unsigned copies;
  bool collate;
  uint32_t sheets;
  int pcnt;
};

TEST(FilterPjl, DuplexFigures) {
  const DuplexCase cases[] = {
      {"ThreeWithFiller", 4, 1, 1, 0, 3, 3},
      {"FourCollatedThree", 4, 0, 3, 1, 7, 4},
      {"CollatedOneCopy", 4, 0, 1, 1, 3, 4},
      {"NoPage", 0, 0, 0, 0, 1, 0},
  };
  for (const DuplexCase &c : cases) {
    cups_page_header2_t h{};
    h.NumCopies = c.copies;
    h.Collate = c.collate ? CUPS_TRUE : CUPS_FALSE;
    EXPECT_EQ(c.sheets, DuplexSheetFigure(c.page, h)) << c.name;
    EXPECT_EQ(c.pcnt, DuplexPageCount(c.page, c.odd)) << c.name;
  }
}

// Noise compresses to more than the plane itself: the stream must grow its buffer rather
// than run past it, and decode back to the plane.
TEST(FilterCompression, StreamLongerThanPlaneGrowsItsBuffer) {
  std::string err;
  PageState page;
  ASSERT_TRUE(page.buffers.Allocate(true, 512, 300, false, &err)) << err;
  page.FWPaperWidthInPixel = 512;
  const uint32_t plane = 64 * 300;
  std::mt19937 rng(7);
  for (const PlaneBuffer &p : page.buffers.plane)
    for (uint32_t i = 0; i < plane; ++i) p.one_bitbuff[i] = static_cast<unsigned char>(rng());
  const PlaneBuffer &m = page.buffers.of(kPlaneM);
  std::string original(reinterpret_cast<char *>(m.one_bitbuff), plane);
  ASSERT_TRUE(CompressPagePlanes(page, true));
  EXPECT_GT(m.JbigCompressDataLen, plane);
  EXPECT_EQ(m.JbigCompressDataLen, GetLE32(page.gdiStartPage.bytes + 32));
  uint32_t total = 0;
  for (const PlaneBuffer &p : page.buffers.plane) total += p.JbigCompressDataLen;
  EXPECT_EQ(total, GetLE32(page.gdiStartPage.bytes + 20));
  qx::Bitmap decoded;
  ASSERT_TRUE(qx::DecodeJbig(
      std::string(reinterpret_cast<char *>(m.JbigCompressData), m.JbigCompressDataLen), &decoded,
      &err))
      << err;
  EXPECT_EQ(300u, decoded.height);
  EXPECT_TRUE(std::string(decoded.bits.begin(), decoded.bits.end()) == original);
}

// A stream that cannot be stored (here: past the 32-bit length field) fails its plane and the
// page, grey or colour, before anything is appended; the next page compresses again.
TEST(FilterCompression, StreamThatCannotBeStoredFailsThePage) {
  constexpr uint32_t kNearlyFull = UINT32_MAX - 8;  // the 20-byte plane header does not fit
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "colour" : "grey");
    std::string err;
    PageState page;
    ASSERT_TRUE(page.buffers.Allocate(colour, 512, 300, false, &err)) << err;
    page.FWPaperWidthInPixel = 512;
    uint32_t &length = page.buffers.of(colour ? kPlaneM : kPlaneK).JbigCompressDataLen;
    length = kNearlyFull;
    EXPECT_FALSE(CompressPagePlanes(page, colour));
    EXPECT_EQ(kNearlyFull, length);
    ASSERT_TRUE(page.buffers.Allocate(colour, 512, 300, false, &err)) << err;
    EXPECT_TRUE(CompressPagePlanes(page, colour));
    EXPECT_GT(page.buffers.of(kPlaneK).JbigCompressDataLen, 0u);
  }
  std::string err;
  PageBuffers buffers;
  ASSERT_TRUE(buffers.Allocate(false, 512, 100, false, &err)) << err;
  PlaneBuffer &k = buffers.of(kPlaneK);
  k.JbigCompressDataLen = kNearlyFull;
  EXPECT_FALSE(
      JBIGCompress(512, 100, k.one_bitbuff, kPlaneK, buffers));  // a plane JBIG-KIT encodes
  EXPECT_EQ(kNearlyFull, k.JbigCompressDataLen);
}

// The raster input grows to 1 MiB when it is a pipe; a file or a pipe already that large
// is left alone.
TEST(FilterInput, PipeGrowsToOneMebibyte) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  EXPECT_EQ(65536, fcntl(fds[0], F_GETPIPE_SZ));
  EXPECT_EQ(kInputPipeBytes, EnlargeInputPipe(fds[0], kInputPipeBytes));
  EXPECT_EQ(kInputPipeBytes, fcntl(fds[0], F_GETPIPE_SZ));
  EXPECT_EQ(kInputPipeBytes, EnlargeInputPipe(fds[0], 65536));  // never shrinks
  close(fds[0]);
  close(fds[1]);
  kt::TempDir dir;
  int fd = open(dir.file("raster").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(0, EnlargeInputPipe(fd, kInputPipeBytes));
  close(fd);
}

// A failed job's last messages are read before it ends: the wait ends once the reader has
// taken them, gives up after its limit when nobody reads, and is no wait for a file.
TEST(FilterInput, FailedJobWaitsUntilItsMessagesAreRead) {
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const std::string line = "ERROR: Unable to load the colour library\n";
  ASSERT_EQ(static_cast<ssize_t>(line.size()), write(fds[1], line.data(), line.size()));
  std::string got(line.size(), '\0');
  std::thread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(static_cast<ssize_t>(line.size()), read(fds[0], got.data(), got.size()));
  });
  WaitUntilPipeIsRead(fds[1], 60000);
  int unread = -1;
  EXPECT_EQ(0, ioctl(fds[0], FIONREAD, &unread));
  EXPECT_EQ(0, unread) << "the wait ended before the reader read";
  reader.join();
  EXPECT_EQ(line, got);

  ASSERT_EQ(static_cast<ssize_t>(line.size()), write(fds[1], line.data(), line.size()));
  WaitUntilPipeIsRead(fds[1], 50);  // nobody reads: ends after its limit
  EXPECT_EQ(0, ioctl(fds[0], FIONREAD, &unread));
  EXPECT_EQ(static_cast<int>(line.size()), unread);
  close(fds[0]);
  close(fds[1]);

  kt::TempDir dir;
  int fd = open(dir.file("log").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(line.size()), write(fd, line.data(), line.size()));
  WaitUntilPipeIsRead(fd, 60000);  // a file: returns at once
  close(fd);
}

void CollectInto(unsigned char *start, std::size_t len, void *context) {
  static_cast<std::string *>(context)->append(reinterpret_cast<char *>(start), len);
}

// JBIG-KIT's own encoding of a plane with the filter's options.
std::string JbigKitStream(unsigned char *plane, unsigned long w, unsigned long h) {
  std::string out;
  unsigned char *list[1] = {plane};
  jbg_enc_state state;
  jbg_enc_init(&state, w, h, 1, list, CollectInto, &out);
  jbg_enc_layers(&state, 0);
  jbg_enc_options(&state, 0, JBG_LRLTWO | JBG_DELAY_AT | JBG_SDRST, 128, 0, 0);
  jbg_enc_out(&state);
  jbg_enc_free(&state);
  return out;
}

// Blank planes (in the JBIG-KIT build put together from one stripe's encoding) and planes
// with a single dot in their last byte come out exactly as JBIG-KIT encodes them: Letter and
// A4 at 600 dpi, a 1200 dpi width, whole stripes only, a short last stripe, a single stripe.
TEST(FilterCompression, BlankPlaneStreamIsJbigKitsOwn) {
  const std::pair<uint32_t, uint32_t> sizes[] = {
      {5120, 6600}, {4864, 7016}, {10240, 300}, {512, 384}, {512, 1000}, {8, 129}, {64, 257}};
  for (const auto &[w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    std::string err;
    PageBuffers buffers;
    ASSERT_TRUE(buffers.Allocate(false, w, h, false, &err)) << err;
    PlaneBuffer &k = buffers.of(kPlaneK);
    const std::size_t bytes = static_cast<std::size_t>(w / 8) * h;
    for (bool dot : {false, true}) {
      k.one_bitbuff[bytes - 1] = dot ? 1 : 0;
      const std::string want = JbigKitStream(k.one_bitbuff, w, h);
      buffers.ResetCompressed(kPlaneK);
      ASSERT_TRUE(
          JBIGCompress(static_cast<int>(w), static_cast<int>(h), k.one_bitbuff, kPlaneK, buffers));
      EXPECT_TRUE(
          std::string(reinterpret_cast<char *>(k.JbigCompressData), k.JbigCompressDataLen) == want)
          << (dot ? "one dot" : "blank") << ": " << k.JbigCompressDataLen << " bytes, JBIG-KIT "
          << want.size();
    }
  }
}

}  // namespace
