// SPDX-License-Identifier: Apache-2.0
#include "tools_fixtures.h"

// jbig.h has no C++ linkage block of its own.
extern "C" {
#include <jbig.h>
}

#include <memory>

namespace tt {
namespace {

void AppendOut(unsigned char *start, size_t len, void *ctx) {
  static_cast<std::string *>(ctx)->append(reinterpret_cast<const char *>(start), len);
}

void Put(std::string &b, size_t off, unsigned width, uint32_t v) {
  for (unsigned i = 0; i < width; ++i) b[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::string EncodePlane(const qx::Bitmap &plane) {
  std::string out;
  std::vector<unsigned char> copy = plane.bits;
  unsigned char *planes[1] = {copy.data()};
  jbg_enc_state s;
  jbg_enc_init(&s, plane.width, plane.height, 1, planes, AppendOut, &out);
  jbg_enc_layers(&s, 0);
  jbg_enc_options(&s, 0, JBG_LRLTWO | JBG_DELAY_AT | JBG_SDRST, 128, 0, 0);
  jbg_enc_out(&s);
  jbg_enc_free(&s);
  return out;
}

std::string MakeBlock(const std::string &code, const std::vector<Field> &fields) {
  std::string b(qx::kBlockSize, '\0');
  b[0] = 0x1B;
  b[1] = 'Q';
  b[2] = 'X';
  b[3] = '@';
  b[4] = code[0];
  b[5] = code[1];
  for (const auto &f : fields) Put(b, f.offset, f.width, f.value);
  b[63] = static_cast<char>(qx::CheckByte(reinterpret_cast<const unsigned char *>(b.data())));
  return b;
}

std::string PageStart(uint32_t width, uint32_t height, const std::vector<std::string> &planes,
                      unsigned paperCode, unsigned mediaCode, unsigned dpi) {
  uint32_t len[4] = {0, 0, 0, 0};  // K, C, M, Y
  if (planes.size() == 4) {
    len[3] = static_cast<uint32_t>(planes[0].size());
    len[2] = static_cast<uint32_t>(planes[1].size());
    len[1] = static_cast<uint32_t>(planes[2].size());
    len[0] = static_cast<uint32_t>(planes[3].size());
  } else if (planes.size() == 1) {
    len[0] = static_cast<uint32_t>(planes[0].size());
  }
  uint32_t b = width / 8, raw = (planes.size() == 4 ? 4 : 1) * b * height;
  return MakeBlock("sp", {{6, 1, paperCode},
                          {7, 1, mediaCode},
                          {8, 4, width},
                          {12, 4, height},
                          {16, 4, raw},
                          {20, 4, len[0] + len[1] + len[2] + len[3]},
                          {24, 4, len[0]},
                          {28, 4, len[1]},
                          {32, 4, len[2]},
                          {36, 4, len[3]},
                          {42, 2, dpi},
                          {44, 2, 2159},
                          {46, 2, 2794}});
}

std::vector<std::string> HeaderLines(unsigned copies) {
  return {"@PJL JOB NAME=PRINTER",
          "@PJL SET JOBATTR=HST:host",
          "@PJL SET JOBATTR=USR:user",
          "@PJL SET JOBATTR=DOC:title",
          "@PJL SET JOBATTR=DATE:01/02/2024",
          "@PJL SET JOBATTR=TIME:12:34:56",
          "@PJL SET DUPLEX=OFF",
          "@PJL SET MEDIASOURCE=0",
          "@PJL SET RENDERMODE=COLOR",
          "@PJL SET RESOLUTION=600",
          "@PJL SET BITSPERPIXEL=1",
          "@PJL SET COPIES=" + std::to_string(copies),
          "@PJL ENTER LANGUAGE=QXPL"};
}

std::string MakeJob(const std::vector<TestPage> &pages, unsigned copies,
                    const std::string &trailer) {
  std::string job = "\x1b%-12345X";
  for (const auto &l : HeaderLines(copies)) job += l + "\r\n";
  job += MakeBlock("sj", {{6, 1, 1}, {8, 2, copies}});
  for (const auto &p : pages) {
    if (!p.planes.empty()) {
      job += PageStart(p.width, p.height, p.planes);
      for (const auto &plane : p.planes) job += plane;
    }
    job += MakeBlock("ep", {{6, 1, p.cancel}});
  }
  job += "\x1b%-12345X" + trailer + "\r\n";
  return job;
}

std::string SmallJob(std::vector<qx::Bitmap> *bitmaps) {
  constexpr uint32_t kW = 64, kH = 130;
  std::vector<qx::Bitmap> bm = {
      MakeBitmap(kW, kH, [](uint32_t x, uint32_t) { return x < 16; }),              // Y
      MakeBitmap(kW, kH, [](uint32_t x, uint32_t) { return x >= 16 && x < 32; }),   // M
      MakeBitmap(kW, kH, [](uint32_t, uint32_t y) { return y % 3 == 0; }),          // C
      MakeBitmap(kW, kH, [](uint32_t x, uint32_t y) { return x == y; }),            // K
      MakeBitmap(kW, kH, [](uint32_t x, uint32_t y) { return (x + y) % 5 == 0; }),  // grey K
  };
  TestPage colour{
      {EncodePlane(bm[0]), EncodePlane(bm[1]), EncodePlane(bm[2]), EncodePlane(bm[3])}, kW, kH, 0};
  TestPage grey{{EncodePlane(bm[4])}, kW, kH, 0};
  if (bitmaps) *bitmaps = bm;
  return MakeJob({colour, grey});
}

kt::ProcessResult Run(const std::vector<std::string> &argv, std::optional<std::string> stdinData) {
  kt::ProcessOptions opt;
  opt.argv = argv;
  opt.stdinData = std::move(stdinData);
  return kt::RunProcess(opt);
}

}  // namespace tt
