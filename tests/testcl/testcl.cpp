// SPDX-License-Identifier: Apache-2.0
// Test colour library: a deterministic stand-in for the model's colour library, built under the
// five library file names. It exports the nine entry points of vxrcms_abi.h and renders every
// line synchronously on the calling thread through the job's lock/unlock callbacks.
//
// Halftone (a set bit is a dot, most significant bit leftmost):
//   colour record (byte 56 == 2): C where R < 128, M where G < 128, Y where B < 128,
//     K where R, G and B are all < 128; output line = C, M, Y, K lines of FW/8 bytes each.
//   grey record (byte 56 == 1): K where v < 128; output line = one K line of FW/8 bytes.
//   FW is the u32 at offset 28 of the rendering record; pixels beyond the line are white.
//
// Environment:
//   KAVREN_TESTCL_LOG=FILE          append one line per call (format below)
//   KAVREN_TESTCL_LOG_LINES=1       also log every VXRCMS call
//   KAVREN_TESTCL_REFUSE_INIT=k     the k-th InitVXRCMS call of the process (1-based) returns -1
//   KAVREN_TESTCL_REFUSE_SCREEN=k   the k-th UpdateScreenThread call returns -1
//   KAVREN_TESTCL_EXTRA_LINES=n     EndVXRCMS delivers n extra all-ones lines before returning
//
// Log format: one line per call, written with a single append, fields "key=value" separated by
// one space, numbers decimal unless noted; the first word names the entry point, job= follows:
//   InitVXRCMS job=J flags=0xHEX width=N scalex=N scaley=N imagetype=N resscreen=0xHEX cell=N
//       cell2=N kind=A,B,C,D c60=N c64=N c68=N prefix=TEXT|null     (J = -1 when refused;
//       prefix is last and runs to the end of the line)
//   StartAdjustJob job=J adjust=HEX          (192 lowercase hex digits, the 96 bytes in order)
//   CreateVXRCMS job=J
//   UpdateScreenThread job=J threads=N index=N result=R
//   UpdateScreenTonerTRC job=J toner=N zero=N
//   VXRCMS job=J lines=N instanceLine=N reserved=N                (only with LOG_LINES=1)
//   EndVXRCMS job=J lines=N extra=N          (lines = lines received through VXRCMS)
//   StartColorAdjust job=J / UpdateScreenTRC job=J
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "vxrcms_abi.h"

namespace {

// Per-job state, owned by the job from InitVXRCMS to EndVXRCMS.
struct Job {
  int handle;
  const unsigned char *record;  // the caller's rendering record, valid until EndVXRCMS
  std::atomic<long long> lines{0};
};

constexpr int kSlots = 4096;
// Job of each live handle, at slot handle % kSlots; each slot is touched by its own job only.
std::atomic<Job *> g_slots[kSlots];
std::atomic<int> g_nextHandle{0};   // handle counter; also counts InitVXRCMS calls
std::atomic<int> g_screenCalls{0};  // UpdateScreenThread calls so far
std::mutex g_logMutex;              // keeps log lines whole and in order

long EnvNumber(const char *name) {
  const char *v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : 0;
}

void Log(const std::string &line) {
  const char *path = std::getenv("KAVREN_TESTCL_LOG");
  if (!path || !*path) return;
  std::string text = line + "\n";
  std::lock_guard<std::mutex> lock(g_logMutex);
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t n = write(fd, text.data(), text.size());
  (void)n;
  close(fd);
}

uint32_t U32(const unsigned char *rec, int off) {
  uint32_t v;
  std::memcpy(&v, rec + off, 4);
  return v;
}

std::string Hex(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

Job *FindJob(int job) {
  if (job < 0) return nullptr;
  Job *j = g_slots[job % kSlots].load(std::memory_order_acquire);
  return j && j->handle == job ? j : nullptr;
}

struct Callbacks {
  VXRLockCallback lock;
  VXRUnlockCallback unlock;
};

Callbacks CallbacksOf(const unsigned char *rec) {
  Callbacks cb;
  std::memcpy(&cb.lock, rec + VXR_OFF_LOCK, sizeof cb.lock);
  std::memcpy(&cb.unlock, rec + VXR_OFF_UNLOCK, sizeof cb.unlock);
  return cb;
}

bool IsColour(const unsigned char *rec) {
  return rec[VXR_OFF_KIND] == 2;
}

// Bytes of the output line the record asks for.
uint32_t OutputBytes(const unsigned char *rec) {
  uint32_t b = U32(rec, VXR_OFF_WIDTH) / 8;
  return IsColour(rec) ? 4 * b : b;
}

void RenderLine(const unsigned char *rec, const unsigned char *px, unsigned char *out) {
  uint32_t fw = U32(rec, VXR_OFF_WIDTH);
  uint32_t b = fw / 8;
  bool colour = IsColour(rec);
  std::memset(out, 0, colour ? 4 * b : b);
  for (uint32_t x = 0; x < b * 8; ++x) {
    unsigned char bit = static_cast<unsigned char>(0x80u >> (x % 8));
    uint32_t byte = x / 8;
    if (colour) {
      const unsigned char *p = px + 3 * x;
      bool r = p[0] < 128, g = p[1] < 128, bl = p[2] < 128;
      if (r) out[byte] |= bit;
      if (g) out[b + byte] |= bit;
      if (bl) out[2 * b + byte] |= bit;
      if (r && g && bl) out[3 * b + byte] |= bit;
    } else if (px[x] < 128) {
      out[byte] |= bit;
    }
  }
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int InitVXRCMS(void *vxrColor) {
  const auto *rec = static_cast<const unsigned char *>(vxrColor);
  int call = g_nextHandle.fetch_add(1);
  int job = call;
  if (EnvNumber("KAVREN_TESTCL_REFUSE_INIT") == call + 1) job = -1;
  if (job >= 0) {
    Job *fresh = new Job;
    fresh->handle = job;
    fresh->record = rec;
    g_slots[job % kSlots].store(fresh, std::memory_order_release);
  }
  const char *prefix = nullptr;
  std::memcpy(&prefix, rec + VXR_OFF_TABLEPREFIX, sizeof prefix);
  char kind[32];
  std::snprintf(kind, sizeof kind, "%u,%u,%u,%u", rec[56], rec[57], rec[58], rec[59]);
  Log("InitVXRCMS job=" + std::to_string(job) + " flags=" + Hex(U32(rec, VXR_OFF_FLAGS)) +
      " width=" + std::to_string(U32(rec, VXR_OFF_WIDTH)) +
      " scalex=" + std::to_string(U32(rec, VXR_OFF_SCALE_X)) +
      " scaley=" + std::to_string(U32(rec, VXR_OFF_SCALE_Y)) +
      " imagetype=" + std::to_string(U32(rec, VXR_OFF_IMAGETYPE)) +
      " resscreen=" + Hex(U32(rec, VXR_OFF_RESSCREEN)) +
      " cell=" + std::to_string(U32(rec, VXR_OFF_CELL)) + " cell2=" + std::to_string(U32(rec, 52)) +
      " kind=" + kind + " c60=" + std::to_string(U32(rec, VXR_OFF_CONST60)) +
      " c64=" + std::to_string(U32(rec, VXR_OFF_CONST64)) + " c68=" +
      std::to_string(U32(rec, VXR_OFF_CONST68)) + " prefix=" + (prefix ? prefix : "null"));
  return job;
}

__attribute__((visibility("default"))) int StartAdjustJob(int job, void *adjust) {
  const auto *a = static_cast<const unsigned char *>(adjust);
  std::string hex;
  char two[3];
  for (int i = 0; i < ADJ_RECORD_SIZE; ++i) {
    std::snprintf(two, sizeof two, "%02x", a[i]);
    hex += two;
  }
  Log("StartAdjustJob job=" + std::to_string(job) + " adjust=" + hex);
  return 0;
}

__attribute__((visibility("default"))) int CreateVXRCMS(int job) {
  Log("CreateVXRCMS job=" + std::to_string(job));
  return 0;
}

__attribute__((visibility("default"))) int UpdateScreenThread(int job, int threads, int index) {
  int call = g_screenCalls.fetch_add(1) + 1;
  int result = EnvNumber("KAVREN_TESTCL_REFUSE_SCREEN") == call ? -1 : 0;
  Log("UpdateScreenThread job=" + std::to_string(job) + " threads=" + std::to_string(threads) +
      " index=" + std::to_string(index) + " result=" + std::to_string(result));
  return result;
}

__attribute__((visibility("default"))) int UpdateScreenTonerTRC(int job, int tonerMode, int zero) {
  Log("UpdateScreenTonerTRC job=" + std::to_string(job) + " toner=" + std::to_string(tonerMode) +
      " zero=" + std::to_string(zero));
  return 0;
}

__attribute__((visibility("default"))) int VXRCMS(int job, unsigned char *pixels,
                                                  long long reserved, int lines, int instanceLine) {
  if (EnvNumber("KAVREN_TESTCL_LOG_LINES") == 1)
    Log("VXRCMS job=" + std::to_string(job) + " lines=" + std::to_string(lines) +
        " instanceLine=" + std::to_string(instanceLine) + " reserved=" + std::to_string(reserved));
  Job *j = FindJob(job);
  if (!j || !pixels || lines < 0) return -1;
  const unsigned char *rec = j->record;
  Callbacks cb = CallbacksOf(rec);
  uint32_t fw = U32(rec, VXR_OFF_WIDTH);
  std::size_t lineBytes = static_cast<std::size_t>(fw) * (IsColour(rec) ? 3 : 1);
  for (int l = 0; l < lines; ++l) {
    unsigned char *out = cb.lock ? cb.lock() : nullptr;
    if (out) RenderLine(rec, pixels + l * lineBytes, out);
    if (cb.unlock) cb.unlock();
    j->lines.fetch_add(1);
  }
  return 0;
}

__attribute__((visibility("default"))) int EndVXRCMS(int job) {
  Job *j = FindJob(job);
  const bool known = j != nullptr;
  long extra = known ? EnvNumber("KAVREN_TESTCL_EXTRA_LINES") : 0;
  long long received = known ? j->lines.load() : 0;
  if (known) {
    const unsigned char *rec = j->record;
    Callbacks cb = CallbacksOf(rec);
    for (long l = 0; l < extra; ++l) {
      unsigned char *out = cb.lock ? cb.lock() : nullptr;
      if (out) std::memset(out, 0xFF, OutputBytes(rec));
      if (cb.unlock) cb.unlock();
    }
    g_slots[job % kSlots].store(nullptr, std::memory_order_release);
    delete j;
  }
  Log("EndVXRCMS job=" + std::to_string(job) + " lines=" + std::to_string(received) +
      " extra=" + std::to_string(extra));
  return known ? 0 : -1;
}

__attribute__((visibility("default"))) int StartColorAdjust(int job, void *) {
  Log("StartColorAdjust job=" + std::to_string(job));
  return 0;
}

__attribute__((visibility("default"))) int UpdateScreenTRC(int job, void *) {
  Log("UpdateScreenTRC job=" + std::to_string(job));
  return 0;
}

}  // extern "C"
