// SPDX-License-Identifier: Apache-2.0
#include "colorlib_loader.h"

#include <dlfcn.h>

#include <array>
#include <cstring>
#include <thread>

#include "paths.h"

namespace clt {
namespace {

template <typename F>
void Bind(void *h, const char *name, F *fn, std::vector<std::string> *missing) {
  *fn = reinterpret_cast<F>(dlsym(h, name));
  if (!*fn) missing->push_back(name);
}

void PutU32(std::vector<unsigned char> &r, int off, std::uint32_t v) {
  std::memcpy(r.data() + off, &v, 4);
}

// The callbacks carry no context, so each of the four instances has its own pair, as in
// the filter; each instance owns one output line and the list of lines it delivered.
struct InstanceSink {
  std::vector<unsigned char> line;
  std::vector<std::vector<unsigned char>> delivered;
  int lockCalls = 0;
};
std::array<InstanceSink, 4> g_sinks;

template <int I>
unsigned char *LockI() {
  ++g_sinks[I].lockCalls;
  return g_sinks[I].line.data();
}
template <int I>
void UnlockI() {
  g_sinks[I].delivered.push_back(g_sinks[I].line);
}
constexpr VXRLockCallback kLocks[4] = {LockI<0>, LockI<1>, LockI<2>, LockI<3>};
constexpr VXRUnlockCallback kUnlocks[4] = {UnlockI<0>, UnlockI<1>, UnlockI<2>, UnlockI<3>};

}  // namespace

ColorLib::ColorLib(const std::string &path) {
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char *e = dlerror();
    error_ = e ? e : "dlopen failed";
    return;
  }
  Bind(handle_, "InitVXRCMS", &Init, &missing_);
  Bind(handle_, "StartAdjustJob", &StartAdjust, &missing_);
  Bind(handle_, "CreateVXRCMS", &Create, &missing_);
  Bind(handle_, "UpdateScreenThread", &ScreenThread, &missing_);
  Bind(handle_, "UpdateScreenTonerTRC", &TonerTRC, &missing_);
  Bind(handle_, "VXRCMS", &Render, &missing_);
  Bind(handle_, "EndVXRCMS", &End, &missing_);
  Bind(handle_, "StartColorAdjust", &ColorAdjust, &missing_);
  Bind(handle_, "UpdateScreenTRC", &ScreenTRC, &missing_);
}

ColorLib::~ColorLib() {
  if (handle_) dlclose(handle_);
}

ColorLib &DefaultLib() {
  static ColorLib lib(kt::ColorLibDir() + "/KRTBL1Zcl.so");
  return lib;
}

std::vector<unsigned char> RenderRecord(const PageSetup &setup, VXRLockCallback lock,
                                        VXRUnlockCallback unlock) {
  std::vector<unsigned char> r(VXR_RECORD_SIZE, 0);
  std::memcpy(r.data() + VXR_OFF_LOCK, &lock, sizeof lock);
  std::memcpy(r.data() + VXR_OFF_UNLOCK, &unlock, sizeof unlock);
  PutU32(r, VXR_OFF_FLAGS, setup.flags);
  PutU32(r, VXR_OFF_WIDTH, static_cast<std::uint32_t>(setup.width));
  PutU32(r, VXR_OFF_SCALE_X, 10000);
  PutU32(r, VXR_OFF_SCALE_Y, 10000);
  PutU32(r, VXR_OFF_IMAGETYPE, setup.imageType);
  PutU32(r, VXR_OFF_RESSCREEN, setup.resScreen);
  PutU32(r, VXR_OFF_CELL, (setup.resScreen & 0x400) ? 24 : 12);
  const unsigned char colourKind[4] = {2, 4, 1, 1}, greyKind[4] = {1, 9, 1, 1};
  std::memcpy(r.data() + VXR_OFF_KIND, setup.colour ? colourKind : greyKind, 4);
  PutU32(r, VXR_OFF_CONST60, setup.colour ? 2222 : 2);
  PutU32(r, VXR_OFF_CONST64, setup.colour ? 2 : 0);
  return r;
}

std::vector<unsigned char> AdjustRecord(const PageSetup &setup) {
  std::vector<unsigned char> a(ADJ_RECORD_SIZE, 0);
  std::uint32_t flags = 0;
  for (std::uint32_t w : setup.balance)
    if (w) flags |= 8;
  if (setup.brightness) flags |= 4;
  PutU32(a, ADJ_OFF_FLAGS, flags);
  for (int i = 0; i < 4; ++i) {
    PutU32(a, ADJ_OFF_BRIGHTNESS + 4 * i, static_cast<std::uint32_t>(setup.brightness));
    PutU32(a, ADJ_OFF_BALANCE + 4 * i, setup.balance[i]);
  }
  PutU32(a, ADJ_OFF_CONTRAST + 4, static_cast<std::uint32_t>(setup.contrastImage));
  PutU32(a, ADJ_OFF_CHROMA + 4, static_cast<std::uint32_t>(setup.chromaImage));
  return a;
}

double Planes::Coverage(int p) const {
  return Coverage(p, 0, width);
}

double Planes::Coverage(int p, int x0, int x1) const {
  const auto &pl = plane[p];
  if (pl.empty()) return 0.0;
  const int bytes = width / 8;
  long set = 0;
  for (int r = 0; r < rows; ++r)
    for (int b = x0 / 8; b < x1 / 8; ++b) set += __builtin_popcount(pl[r * bytes + b]);
  return static_cast<double>(set) / (static_cast<double>(rows) * (x1 - x0));
}

bool RenderPage(ColorLib &lib, const PageSetup &setup, const std::vector<unsigned char> &pixels,
                int rows, int instances, Planes *out, std::string *err) {
  const int bytes = setup.width / 8;
  const int planeCount = setup.colour ? 4 : 1;
  const size_t inLine = static_cast<size_t>(setup.width) * (setup.colour ? 3 : 1);
  std::vector<std::vector<unsigned char>> records(instances), adjusts(instances);
  std::vector<int> jobs(instances, -1);
  for (int i = 0; i < instances; ++i) {
    g_sinks[i] = InstanceSink{};
    g_sinks[i].line.assign(static_cast<size_t>(planeCount) * bytes, 0xA5);
    records[i] = RenderRecord(setup, kLocks[i], kUnlocks[i]);
    adjusts[i] = AdjustRecord(setup);
    jobs[i] = lib.Init(records[i].data());
    if (jobs[i] < 0) {
      *err = "InitVXRCMS refused instance " + std::to_string(i);
      for (int k = 0; k < i; ++k) lib.End(jobs[k]);
      return false;
    }
  }
  for (int i = 0; i < instances; ++i) lib.StartAdjust(jobs[i], adjusts[i].data());
  for (int i = 0; i < instances; ++i) lib.Create(jobs[i]);
  bool screenOk = true;
  for (int i = 0; i < instances; ++i)
    screenOk = lib.ScreenThread(jobs[i], instances, i) >= 0 && screenOk;
  for (int i = 0; i < instances; ++i) lib.TonerTRC(jobs[i], setup.tonerMode, 0);
  if (screenOk) {
    std::vector<std::thread> threads;
    for (int i = 0; i < instances; ++i) {
      threads.emplace_back([&, i] {
        for (int n = i; n < rows; n += instances)
          lib.Render(jobs[i], const_cast<unsigned char *>(&pixels[n * inLine]), 0, 1,
                     n / instances);
      });
    }
    for (auto &t : threads) t.join();
  }
  for (int i = 0; i < instances; ++i) lib.End(jobs[i]);
  if (!screenOk) {
    *err = "UpdateScreenThread refused";
    return false;
  }
  out->width = setup.width;
  out->rows = rows;
  out->plane.assign(4, {});
  const int first = setup.colour ? 0 : 3;
  for (int p = first; p < 4; ++p) out->plane[p].assign(static_cast<size_t>(rows) * bytes, 0);
  for (int n = 0; n < rows; ++n) {
    const InstanceSink &s = g_sinks[n % instances];
    const size_t k = static_cast<size_t>(n / instances);
    if (k >= s.delivered.size()) {
      *err = "line " + std::to_string(n) + " was not delivered";
      return false;
    }
    for (int p = first; p < 4; ++p)
      std::memcpy(&out->plane[p][static_cast<size_t>(n) * bytes],
                  &s.delivered[k][static_cast<size_t>(p - first) * bytes], bytes);
  }
  for (int i = 0; i < instances; ++i) {
    const size_t expected = static_cast<size_t>((rows - i + instances - 1) / instances);
    if (g_sinks[i].delivered.size() != expected ||
        g_sinks[i].lockCalls != static_cast<int>(expected)) {
      *err = "instance " + std::to_string(i) + " delivered " +
             std::to_string(g_sinks[i].delivered.size()) + " lines for " + std::to_string(expected);
      return false;
    }
  }
  return true;
}

std::vector<unsigned char> FlatPage(const PageSetup &setup, int rows, unsigned char r,
                                    unsigned char g, unsigned char b) {
  const int bpp = setup.colour ? 3 : 1;
  std::vector<unsigned char> px(static_cast<size_t>(rows) * setup.width * bpp);
  for (size_t i = 0; i < px.size(); i += bpp) {
    px[i] = r;
    if (setup.colour) {
      px[i + 1] = g;
      px[i + 2] = b;
    }
  }
  return px;
}

}  // namespace clt
