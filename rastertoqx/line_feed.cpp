// SPDX-License-Identifier: Apache-2.0
// Line rendering: blank test, mirroring of turned pages, and the hand-over of each raster line
// to the colour library.
#include "line_feed.h"

#include <cstring>
#include <vector>

#include "band_callbacks.h"
#include "colorlib_binding.h"
#include "job_state.h"

namespace {

bool PixelIsWhite(const unsigned char *line, int x, bool colour) {
  if (!colour) return line[x] == 255;
  const unsigned char *p = line + 3 * static_cast<std::size_t>(x);
  return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

// The scratch line of the calling thread, reused from line to line: a thread renders one
// line at a time (each instance's lines run on its line worker, or on the page loop's
// thread when the worker could not start).
unsigned char *ScratchLine(std::size_t bytes) {
  thread_local std::vector<unsigned char> scratch;
  if (scratch.size() < bytes) scratch.resize(bytes);
  return scratch.data();
}

void *RunLine(void *arg) {
  auto *task = static_cast<LineTask *>(arg);
  const int w = task->fw;
  const bool colour = task->header.cupsBitsPerPixel != 8;
  if (task->notBlank->load(std::memory_order_relaxed) == 0)
    BlankTest(task->line, w, colour, task->saveBlankSheet, task->notBlank);

  unsigned char *pixels = task->line;
  if (w > 0 && task->mirrored) {
    const std::size_t bytes = static_cast<std::size_t>(w) * (colour ? 3 : 1);
    unsigned char *scratch = ScratchLine(bytes);
    MirrorLine(task->line, scratch, w, colour, task->mirrorAcross);
    pixels = scratch;
  }
  if (pfVXRCMS) pfVXRCMS(task->job, pixels, task->reserved, 1, task->instanceLine);
  return nullptr;
}

}  // namespace

void BlankTest(const unsigned char *line, int w, bool colour, bool saveBlankSheet,
               std::atomic<unsigned char> *notBlank) {
  if (!saveBlankSheet) {
    notBlank->store(1, std::memory_order_relaxed);
    return;
  }
  for (int x = 0; x < w; ++x) {
    if (!PixelIsWhite(line, x, colour)) {
      notBlank->store(1, std::memory_order_relaxed);
      return;
    }
    if (notBlank->load(std::memory_order_relaxed) != 0) return;
  }
}

void MirrorLine(const unsigned char *line, unsigned char *scratch, int w, bool colour,
                int64_t across) {
  if (w <= 0) return;
  const int64_t p = across < 0 ? 0 : (across > w ? w : across);
  const std::size_t px = colour ? 3 : 1;
  for (int64_t x = 0; x < p; ++x) std::memcpy(scratch + x * px, line + (p - 1 - x) * px, px);
  std::memset(scratch + p * px, 0xFF, static_cast<std::size_t>(w - p) * px);
}

bool LineIsMirrored(const Job &job, bool duplexLoop) {
  return duplexLoop ? IsTurnedPage(job) : job.imagerotationflag == 1;
}

int64_t MirrorWidth(const Job &job, bool duplexLoop, bool colour, int w, uint32_t paperWidth) {
  const bool oddLongEdgeUnrotated = duplexLoop && colour && job.imagerotationflag == 0 &&
                                    job.g_DuplexMode == 1 && job.Page % 2 == 1;
  if (!oddLongEdgeUnrotated) return w;
  return paperWidth < static_cast<uint32_t>(w) ? static_cast<int64_t>(paperWidth) : w;
}

void *line_process_function_nodup(void *arg) {
  return RunLine(arg);
}
void *line_process_function(void *arg) {
  return RunLine(arg);
}
