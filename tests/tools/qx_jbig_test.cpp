// SPDX-License-Identifier: Apache-2.0
// The JBIG side of the reader: header fields, stripe markers and decoding, checked against
// JBIG-KIT's encoder and the jbgtopbm command.
#include <gtest/gtest.h>

#include <string>

#include "paths.h"
#include "qx_stream.h"
#include "tools_fixtures.h"

namespace {

// Encodes generated bitmaps through the test fixtures and checks what the reader makes of the
// resulting JBIG streams: header fields, stripe count and decoded pixels. One test also holds the
// decoded pixels against the output of an external command. The last one cuts or edits a valid
// stream and expects decoding to fail with a matching error text. Each test builds its own input,
// so they share no state and need no order.
bool Diagonalish(uint32_t x, uint32_t y) {
  // Pixel (0, 0) meets both terms, while (5, 5) is set only by x == y, since 50 % 11 is 6.
  return (x * 7 + y * 3) % 11 == 0 || x == y;
}

TEST(ToolsJbig, DecodesWhatTheFilterEncoderWrites) {
  struct Size {
    uint32_t w, h;
    int stripes;
  };
  // One stripe per 128 lines, the last one holding the rest; widths on and off byte boundaries.
  const Size sizes[] = {{64, 128, 1}, {64, 129, 2}, {8, 1, 1}, {13, 300, 3}, {1000, 256, 2}};
  for (const auto &s : sizes) {
    qx::Bitmap in = tt::MakeBitmap(s.w, s.h, Diagonalish);
    const std::string bie = tt::EncodePlane(in);
    qx::JbigHeader h;
    std::string err;
    ASSERT_TRUE(qx::ParseJbigHeader(bie, &h, &err)) << err;
    EXPECT_EQ(h.dl, 0);
    EXPECT_EQ(h.d, 0);
    EXPECT_EQ(h.planes, 1);
    EXPECT_EQ(h.xd, s.w);
    EXPECT_EQ(h.yd, s.h);
    EXPECT_EQ(h.l0, 128u);
    EXPECT_EQ(h.mx, 0);
    EXPECT_EQ(h.order, 0);
    EXPECT_EQ(h.options, 0x40);
    EXPECT_EQ(qx::CountStripeMarkers(bie), s.stripes) << s.w << "x" << s.h;
    qx::Bitmap out;
    ASSERT_TRUE(qx::DecodeJbig(bie, &out, &err)) << err;
    EXPECT_EQ(out.width, s.w);
    EXPECT_EQ(out.height, s.h);
    EXPECT_EQ(out.bits, in.bits) << s.w << "x" << s.h;
    EXPECT_EQ(out.get(5, 5), in.get(5, 5));
    EXPECT_TRUE(out.get(0, 0));
    // x == width is the first column past the right edge; for width 13 an unchecked read would
    // land in the padding bits of the row.
    EXPECT_FALSE(out.get(s.w, 0)) << "outside the plane";
  }
}

TEST(ToolsJbig, LetterPlaneHeaderAndStripes) {
  qx::Bitmap blank = tt::MakeBitmap(5120, 6600, [](uint32_t, uint32_t) { return false; });
  const std::string bie = tt::EncodePlane(blank);
  // Multi-byte fields are big-endian: 0x1400 is 5120 pixels, 0x19C8 is 6600 lines and 0x80 is 128
  // lines per stripe. That makes 51 full stripes and one of 72 lines, hence the 52 markers below.
  const unsigned char want[20] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00,
                                  0x19, 0xC8, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x40};
  ASSERT_GE(bie.size(), 20u);
  EXPECT_EQ(bie.substr(0, 20), std::string(reinterpret_cast<const char *>(want), 20));
  EXPECT_EQ(qx::CountStripeMarkers(bie), 52);
  qx::Bitmap out;
  std::string err;
  ASSERT_TRUE(qx::DecodeJbig(bie, &out, &err)) << err;
  EXPECT_EQ(out.countDots(), 0u);
}

TEST(ToolsJbig, AgreesWithJbgtopbm) {
  if (std::string(TOOLS_JBGTOPBM).find("NOTFOUND") != std::string::npos)
    GTEST_SKIP() << "jbgtopbm (jbigkit-bin) is not installed";
  kt::TempDir dir("tools");
  qx::Bitmap in = tt::MakeBitmap(203, 150, Diagonalish);
  const std::string bie = tt::EncodePlane(in);
  kt::WriteFile(dir.file("plane.jbg"), bie);
  kt::ProcessResult r = tt::Run({TOOLS_JBGTOPBM, dir.file("plane.jbg")});
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t size = in.rowBytes() * in.height;
  ASSERT_GE(r.out.size(), size);
  EXPECT_EQ(r.out.substr(0, 3), "P4\n");
  qx::Bitmap ours;
  std::string err;
  ASSERT_TRUE(qx::DecodeJbig(bie, &ours, &err)) << err;
  // The raster is the tail of a raw PBM, so taking the last bytes avoids parsing its text header.
  // A row of 203 pixels packs into 26 bytes, 3900 in all, and the padding bits must match too. The
  // size check above keeps the subtraction from wrapping.
  EXPECT_EQ(std::string(ours.bits.begin(), ours.bits.end()), r.out.substr(r.out.size() - size));
  // Counted from the predicate rather than from the bitmap, so a dot lost while building the input
  // shows up as well.
  EXPECT_EQ(ours.countDots(), [&] {
    size_t n = 0;
    for (uint32_t y = 0; y < in.height; ++y)
      for (uint32_t x = 0; x < in.width; ++x) n += Diagonalish(x, y);
    return n;
  }());
}

TEST(ToolsJbig, RejectsDamagedStreams) {
  const std::string bie = tt::EncodePlane(tt::MakeBitmap(64, 200, Diagonalish));
  // Edits a copy, so no case sees the change of another.
  auto header = [&](size_t at, char v) {
    std::string s = bie;
    s[at] = v;
    return s;
  };
  struct Case {
    const char *name;
    std::string bytes;
    const char *error;
  };
  const Case cases[] = {
      {"short header", bie.substr(0, 19), "header truncated"},
      {"header only", bie.substr(0, 20), "truncated"},
      {"cut in the last stripe", bie.substr(0, bie.size() - 3), "truncated"},
      {"trailing garbage", bie + "xyz", "after the end"},
      {"two planes", header(2, 2), "planes"},
      {"starts at layer 1", header(0, 1), "layer"},
      {"zero width", header(7, 0).replace(4, 4, std::string(4, '\0')), "empty or above"},
      {"huge size", header(4, 0x7F).replace(8, 4, std::string("\x7f\xff\xff\xff", 4)),
       "above the limit"},
  };
  for (const auto &c : cases) {
    qx::Bitmap out;
    std::string err;
    EXPECT_FALSE(qx::DecodeJbig(c.bytes, &out, &err)) << c.name;
    EXPECT_NE(err.find(c.error), std::string::npos) << c.name << ": " << err;
  }
  // Ten bytes are less than the 20-byte header, so there is no stripe data to scan and the count
  // must be 0.
  EXPECT_EQ(qx::CountStripeMarkers(bie.substr(0, 10)), 0);
}

}  // namespace
