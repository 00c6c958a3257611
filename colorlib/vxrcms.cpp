// SPDX-License-Identifier: Apache-2.0
// The nine exported entry points. Jobs live in a fixed table of handles; the table is
// changed only under a mutex (InitVXRCMS, EndVXRCMS), and a job's calls touch only that
// job, so the four jobs of a page run on four threads without sharing anything mutable.
#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "records.h"
#include "render.h"
#include "vxrcms_abi.h"

#define VXR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Job {
  vxr::RenderSettings settings;
  vxr::Adjustments adjust;
  int tonerMode = 0;
  int threads = 1;  // UpdateScreenThread: page row = instance line x threads + index
  int index = 0;
  bool built = false;
  vxr::JobTables tables;
};

// Most jobs alive at once in one process.
constexpr int kMaxJobs = 64;

// Job table: slots hold the live jobs; written only under g_jobMutex.
std::array<std::atomic<Job *>, kMaxJobs> g_jobs{};
// Serialises handle allocation and release.
std::mutex g_jobMutex;

Job *Lookup(int handle) {
  if (handle < 0 || handle >= kMaxJobs) return nullptr;
  return g_jobs[handle].load(std::memory_order_acquire);
}

void EnsureBuilt(Job *job) {
  if (job->built) return;
  vxr::BuildJobTables(job->settings, job->adjust, job->tonerMode, &job->tables);
  job->built = true;
}

}  // namespace

VXR_EXPORT int InitVXRCMS(void *vxrColor) {
  vxr::RenderSettings settings;
  const int rc = vxr::ParseRenderRecord(vxrColor, &settings);
  if (rc < 0) return rc;
  auto job = std::make_unique<Job>();
  job->settings = settings;
  std::lock_guard<std::mutex> lock(g_jobMutex);
  for (int h = 0; h < kMaxJobs; ++h) {
    if (!g_jobs[h].load(std::memory_order_relaxed)) {
      g_jobs[h].store(job.release(), std::memory_order_release);
      return h;
    }
  }
  return -5;  // job table full
}

VXR_EXPORT int StartAdjustJob(int handle, void *adjust) {
  Job *job = Lookup(handle);
  if (!job || !adjust) return -1;
  job->adjust = vxr::ParseAdjustRecord(adjust);
  job->built = false;
  return 0;
}

VXR_EXPORT int CreateVXRCMS(int handle) {
  Job *job = Lookup(handle);
  if (!job) return -1;
  job->built = false;
  EnsureBuilt(job);
  return 0;
}

VXR_EXPORT int UpdateScreenThread(int handle, int threads, int index) {
  Job *job = Lookup(handle);
  if (!job || threads < 1 || index < 0 || index >= threads) return -1;
  job->threads = threads;
  job->index = index;
  return 0;
}

VXR_EXPORT int UpdateScreenTonerTRC(int handle, int tonerMode, int /*zero*/) {
  Job *job = Lookup(handle);
  if (!job || tonerMode < 0 || tonerMode > 3) return -1;
  job->tonerMode = tonerMode;
  if (job->built) vxr::BuildToneTables(job->settings, job->adjust, job->tonerMode, &job->tables);
  return 0;
}

VXR_EXPORT int VXRCMS(int handle, unsigned char *pixels, long long /*reserved*/, int lines,
                      int instanceLine) {
  Job *job = Lookup(handle);
  if (!job || !pixels || lines < 0 || instanceLine < 0) return -1;
  EnsureBuilt(job);
  const long inBytes =
      static_cast<long>(job->settings.width) * (job->settings.kind == vxr::PageKind::kGrey ? 1 : 3);
  for (int l = 0; l < lines; ++l) {
    unsigned char *out = job->settings.lock();
    if (!out) return -1;
    const long row = (static_cast<long>(instanceLine) + l) * job->threads + job->index;
    vxr::RenderLine(job->tables, pixels + l * inBytes, row, out);
    job->settings.unlock();
  }
  return 0;
}

VXR_EXPORT int EndVXRCMS(int handle) {
  if (handle < 0 || handle >= kMaxJobs) return -1;
  std::unique_ptr<Job> job;
  {
    std::lock_guard<std::mutex> lock(g_jobMutex);
    job.reset(g_jobs[handle].exchange(nullptr, std::memory_order_acq_rel));
  }
  return job ? 0 : -1;
}

VXR_EXPORT int StartColorAdjust(int /*handle*/, void * /*adjust*/) {
  return 0;
}

VXR_EXPORT int UpdateScreenTRC(int /*handle*/, void * /*trc*/) {
  return 0;
}
