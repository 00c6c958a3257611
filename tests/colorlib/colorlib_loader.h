// SPDX-License-Identifier: Apache-2.0
// Loads a built colour library with dlopen and drives it the way the filter does: a job per
// instance, the record and callbacks filled at their offsets, one line per VXRCMS call.
#ifndef TESTS_COLORLIB_LOADER_H
#define TESTS_COLORLIB_LOADER_H

#include <cstdint>
#include <string>
#include <vector>

#include "vxrcms_abi.h"

namespace clt {

// The nine entry points of one loaded library; unloads it on destruction.
class ColorLib {
 public:
  explicit ColorLib(const std::string &path);
  ~ColorLib();
  ColorLib(const ColorLib &) = delete;
  ColorLib &operator=(const ColorLib &) = delete;
  bool ok() const { return handle_ != nullptr && missing_.empty(); }
  const std::string &error() const { return error_; }
  const std::vector<std::string> &missing() const { return missing_; }

  InitVXRCMS_t Init = nullptr;
  StartAdjustJob_t StartAdjust = nullptr;
  CreateVXRCMS_t Create = nullptr;
  UpdateScreenThread_t ScreenThread = nullptr;
  UpdateScreenTonerTRC_t TonerTRC = nullptr;
  VXRCMS_t Render = nullptr;
  EndVXRCMS_t End = nullptr;
  StartColorAdjust_t ColorAdjust = nullptr;
  UpdateScreenTRC_t ScreenTRC = nullptr;

 private:
  void *handle_ = nullptr;
  std::string error_;
  std::vector<std::string> missing_;
};

// The stand-in library of the build (KRTBL1Zcl.so in kt::ColorLibDir()).
ColorLib &DefaultLib();

// Settings of one page.
struct PageSetup {
  bool colour = true;
  int width = 512;
  std::uint32_t flags = 0x44;
  std::uint32_t imageType = 0;
  std::uint32_t resScreen = 0x101;
  int tonerMode = 0;
  std::int32_t brightness = 0;
  std::int32_t contrastImage = 0;
  std::int32_t chromaImage = 0;
  std::uint32_t balance[4] = {};  // K, C, M, Y words; the balance flag is set when any is not 0
};

// Rendering record and adjustment record of a page, built the way the filter fills them.
std::vector<unsigned char> RenderRecord(const PageSetup &setup, VXRLockCallback lock,
                                        VXRUnlockCallback unlock);
std::vector<unsigned char> AdjustRecord(const PageSetup &setup);

// Halftoned planes of a page: C, M, Y, K (grey page: K only), rows x width/8 bytes each.
struct Planes {
  int width = 0, rows = 0;
  std::vector<std::vector<unsigned char>> plane;  // index 0 C .. 3 K; empty for absent planes
  double Coverage(int p) const;                   // share of set bits, 0..1
  double Coverage(int p, int x0, int x1) const;   // columns x0 .. x1 - 1 (multiples of 8)
};

// Renders the page (rows x width pixels, RGB or grey) through `instances` jobs (1 or 4):
// line n goes to instance n mod instances with instance line n / instances, the jobs run on
// one thread each. Returns false (with a message in *err) when the library refuses a job.
bool RenderPage(ColorLib &lib, const PageSetup &setup, const std::vector<unsigned char> &pixels,
                int rows, int instances, Planes *out, std::string *err);

// A flat page of one RGB (or grey: r) value.
std::vector<unsigned char> FlatPage(const PageSetup &setup, int rows, unsigned char r,
                                    unsigned char g, unsigned char b);

}  // namespace clt

#endif
