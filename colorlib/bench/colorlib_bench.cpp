// SPDX-License-Identifier: Apache-2.0
// Throughput of the colour library on a Letter page at 600 dpi (FW 5120): every benchmark
// thread runs its own job, as the filter's four instances do. Items are pixels, so the
// "items_per_second" column is pixels per second of one thread.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vxrcms_abi.h"

namespace {

constexpr int kWidth = 5120;
constexpr int kLines = 256;  // distinct source lines, cycled

struct Library {
  void *handle = nullptr;
  InitVXRCMS_t init = nullptr;
  StartAdjustJob_t adjust = nullptr;
  CreateVXRCMS_t create = nullptr;
  UpdateScreenThread_t screenThread = nullptr;
  VXRCMS_t render = nullptr;
  EndVXRCMS_t end = nullptr;

  Library() {
    handle = dlopen(COLORLIB_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      std::fprintf(stderr, "dlopen: %s\n", dlerror());
      std::exit(1);
    }
    init = reinterpret_cast<InitVXRCMS_t>(dlsym(handle, "InitVXRCMS"));
    adjust = reinterpret_cast<StartAdjustJob_t>(dlsym(handle, "StartAdjustJob"));
    create = reinterpret_cast<CreateVXRCMS_t>(dlsym(handle, "CreateVXRCMS"));
    screenThread = reinterpret_cast<UpdateScreenThread_t>(dlsym(handle, "UpdateScreenThread"));
    render = reinterpret_cast<VXRCMS_t>(dlsym(handle, "VXRCMS"));
    end = reinterpret_cast<EndVXRCMS_t>(dlsym(handle, "EndVXRCMS"));
  }
  ~Library() { dlclose(handle); }
};

Library &Lib() {
  static Library lib;
  return lib;
}

// Output line of the calling thread.
thread_local std::vector<unsigned char> t_out(4 * kWidth / 8);
unsigned char *Lock() {
  return t_out.data();
}
void Unlock() {
  benchmark::DoNotOptimize(t_out.data());
}

void PutU32(unsigned char *p, int off, std::uint32_t v) {
  std::memcpy(p + off, &v, 4);
}

// A page with colour ramps, neutral greys and noise, so no pixel path is favoured.
std::vector<unsigned char> MakePage(bool colour) {
  const int bpp = colour ? 3 : 1;
  std::vector<unsigned char> page(static_cast<size_t>(kLines) * kWidth * bpp);
  std::uint32_t seed = 12345;
  for (int y = 0; y < kLines; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int noise = static_cast<int>(seed >> 28) - 8;
      unsigned char *p = &page[(static_cast<size_t>(y) * kWidth + x) * bpp];
      const int ramp = (x * 255) / kWidth;
      if (!colour) {
        p[0] = static_cast<unsigned char>(std::clamp(ramp + noise, 0, 255));
        continue;
      }
      const int band = (x / 640 + y / 64) % 4;
      p[0] = static_cast<unsigned char>(std::clamp((band == 0 ? 255 : ramp) + noise, 0, 255));
      p[1] = static_cast<unsigned char>(std::clamp((band == 1 ? 255 : 255 - ramp) + noise, 0, 255));
      p[2] = static_cast<unsigned char>(std::clamp((band == 2 ? ramp : 128) + noise, 0, 255));
      if (band == 3) p[1] = p[2] = p[0];
    }
  }
  return page;
}

void RunPage(benchmark::State &state, bool colour, std::uint32_t flags, std::uint32_t resScreen) {
  Library &lib = Lib();
  static const std::vector<unsigned char> colourPage = MakePage(true);
  static const std::vector<unsigned char> greyPage = MakePage(false);
  const std::vector<unsigned char> &page = colour ? colourPage : greyPage;
  unsigned char rec[VXR_RECORD_SIZE] = {};
  VXRLockCallback lock = Lock;
  VXRUnlockCallback unlock = Unlock;
  std::memcpy(rec + VXR_OFF_LOCK, &lock, sizeof lock);
  std::memcpy(rec + VXR_OFF_UNLOCK, &unlock, sizeof unlock);
  PutU32(rec, VXR_OFF_FLAGS, flags);
  PutU32(rec, VXR_OFF_WIDTH, kWidth);
  PutU32(rec, VXR_OFF_RESSCREEN, resScreen);
  const unsigned char kind[4] = {static_cast<unsigned char>(colour ? 2 : 1),
                                 static_cast<unsigned char>(colour ? 4 : 9), 1, 1};
  std::memcpy(rec + VXR_OFF_KIND, kind, 4);
  unsigned char adj[ADJ_RECORD_SIZE] = {};
  const int job = lib.init(rec);
  if (job < 0) {
    state.SkipWithError("InitVXRCMS refused");
    return;
  }
  lib.adjust(job, adj);
  lib.create(job);
  lib.screenThread(job, 4, state.thread_index());
  const size_t lineBytes = static_cast<size_t>(kWidth) * (colour ? 3 : 1);
  int n = 0;
  for (auto _ : state) {
    lib.render(job, const_cast<unsigned char *>(&page[(n % kLines) * lineBytes]), 0, 1, n);
    ++n;
  }
  lib.end(job);
  state.SetItemsProcessed(state.iterations() * kWidth);
}

// The setup of one page's four instances: InitVXRCMS, StartAdjustJob, CreateVXRCMS (which
// builds the job's tables) and EndVXRCMS for each.
void PageSetup(benchmark::State &state, bool colour, std::uint32_t resScreen) {
  Library &lib = Lib();
  unsigned char rec[VXR_RECORD_SIZE] = {};
  VXRLockCallback lock = Lock;
  VXRUnlockCallback unlock = Unlock;
  std::memcpy(rec + VXR_OFF_LOCK, &lock, sizeof lock);
  std::memcpy(rec + VXR_OFF_UNLOCK, &unlock, sizeof unlock);
  PutU32(rec, VXR_OFF_FLAGS, 0x44);
  PutU32(rec, VXR_OFF_WIDTH, kWidth);
  PutU32(rec, VXR_OFF_RESSCREEN, resScreen);
  const unsigned char kind[4] = {static_cast<unsigned char>(colour ? 2 : 1),
                                 static_cast<unsigned char>(colour ? 4 : 9), 1, 1};
  std::memcpy(rec + VXR_OFF_KIND, kind, 4);
  unsigned char adj[ADJ_RECORD_SIZE] = {};
  for (auto _ : state) {
    for (int i = 0; i < 4; ++i) {
      const int job = lib.init(rec);
      if (job < 0) {
        state.SkipWithError("InitVXRCMS refused");
        return;
      }
      lib.adjust(job, adj);
      lib.create(job);
      lib.end(job);
    }
  }
}

void BM_PageSetupColour600(benchmark::State &s) {
  PageSetup(s, true, 0x101);
}
void BM_PageSetupColour1200(benchmark::State &s) {
  PageSetup(s, true, 0x401);
}
void BM_PageSetupGrey1200(benchmark::State &s) {
  PageSetup(s, false, 0x401);
}

void BM_ColourLetter600(benchmark::State &s) {
  RunPage(s, true, 0x44, 0x101);
}
void BM_ColourLetter600GrayGuarantee(benchmark::State &s) {
  RunPage(s, true, 0x2044, 0x101);
}
void BM_ColourLetter1200Width(benchmark::State &s) {
  RunPage(s, true, 0x44, 0x401);
}
void BM_GreyLetter600(benchmark::State &s) {
  RunPage(s, false, 0x44, 0x101);
}

}  // namespace

BENCHMARK(BM_ColourLetter600)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_ColourLetter600GrayGuarantee)->Threads(1);
BENCHMARK(BM_ColourLetter1200Width)->Threads(1);
BENCHMARK(BM_GreyLetter600)->Threads(1);

BENCHMARK(BM_PageSetupColour600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageSetupColour1200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageSetupGrey1200)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
