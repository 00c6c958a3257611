// SPDX-License-Identifier: Apache-2.0
#include "jbig_compress.h"

extern "C" {
#include <jbig.h>
}
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "command_blocks.h"
#include "geometry.h"
#include "page_buffers.h"

namespace {

std::atomic<bool> g_planeOverflow[kPlaneCount];  // a stream did not fit and memory ran out
std::atomic<bool> g_planeFailed[kPlaneCount];    // JBIGCompress failed for the plane of this page

// Appends to the plane's buffer; grows it when the stream would pass its end, so the
// stream never overruns the buffer.
void AppendPlane(Plane code, const unsigned char *start, std::size_t len) {
  const PlaneBuffers &p = BuffersOf(code);
  if (g_planeOverflow[code]) return;
  uint64_t used = *p.length;
  if (used + len > UINT32_MAX) {  // the length field cannot hold it
    g_planeOverflow[code] = true;
    return;
  }
  if (used + len > *p.capacity) {
    uint64_t cap = std::max<uint64_t>(*p.capacity * 2, used + len + 65536);
    unsigned char *grown = GrowCompressedPlane(code, cap);
    if (!grown) {
      g_planeOverflow[code] = true;
      return;
    }
    *p.packed = grown;
    *p.capacity = cap;
    *p.cursor = grown + used;
  }
  std::memcpy(*p.cursor, start, len);
  *p.cursor += len;
  *p.length += static_cast<uint32_t>(len);
}

using OutputCallback = void (*)(unsigned char *, std::size_t, void *);
// By plane code.
constexpr OutputCallback kCallbacks[kPlaneCount] = {jbig_data_outK, jbig_data_outC, jbig_data_outM,
                                                    jbig_data_outY};

// Lines per stripe of the encoded planes.
constexpr unsigned long kStripeLines = 128;

void EncodeWithJbigKit(unsigned long width, unsigned long height, unsigned char *plane,
                       OutputCallback out, void *context) {
  unsigned char *list[1] = {plane};
  jbg_enc_state state;
  jbg_enc_init(&state, width, height, 1, list, out, context);
  jbg_enc_layers(&state, 0);
  jbg_enc_options(&state, 0, JBG_LRLTWO | JBG_DELAY_AT | JBG_SDRST, kStripeLines, 0, 0);
  jbg_enc_out(&state);
  jbg_enc_free(&state);
}

bool PlaneIsBlank(const unsigned char *plane, std::size_t bytes) {
  return bytes > 0 && plane[0] == 0 && std::memcmp(plane, plane + 1, bytes - 1) == 0;
}

// Collects an encoder's output in memory (no exception may pass through the encoder).
struct Collected {
  unsigned char *data = nullptr;
  std::size_t size = 0, capacity = 0;
  bool failed = false;
  ~Collected() { std::free(data); }
};
void Collect(unsigned char *start, std::size_t len, void *context) {
  auto *c = static_cast<Collected *>(context);
  if (c->failed) return;
  if (c->size + len > c->capacity) {
    const std::size_t cap = std::max<std::size_t>(2 * c->capacity, c->size + len + 4096);
    auto *grown = static_cast<unsigned char *>(std::realloc(c->data, cap));
    if (!grown) {
      c->failed = true;
      return;
    }
    c->data = grown;
    c->capacity = cap;
  }
  std::memcpy(c->data + c->size, start, len);
  c->size += len;
}

// The stream of a blank plane, built from the encoding of one blank stripe: every stripe
// ends with a coder reset (SDRST) and every line above a stripe is white, so each full
// stripe of a blank plane encodes to the same bytes, and the last, shorter one to those of a
// blank image of its lines. Returns false (nothing sent) without memory for one stripe.
bool EncodeBlankPlane(unsigned long width, unsigned long height, OutputCallback out) {
  constexpr std::size_t kHeaderBytes = 20;  // the bi-level image header
  const unsigned long full = height / kStripeLines, rest = height % kStripeLines;
  unsigned char *stripe =
      static_cast<unsigned char *>(std::calloc((width + 7) / 8 * kStripeLines, 1));
  if (!stripe) return false;
  Collected fullStripe, lastStripe;
  EncodeWithJbigKit(width, kStripeLines, stripe, Collect, &fullStripe);
  if (rest) EncodeWithJbigKit(width, rest, stripe, Collect, &lastStripe);
  std::free(stripe);
  if (fullStripe.failed || lastStripe.failed || fullStripe.size < kHeaderBytes ||
      (rest && lastStripe.size < kHeaderBytes))
    return false;
  unsigned char header[kHeaderBytes];
  std::memcpy(header, fullStripe.data, kHeaderBytes);
  for (int i = 0; i < 4; ++i)  // YD, the plane's lines, big-endian at byte 8
    header[8 + i] = static_cast<unsigned char>((height >> (24 - 8 * i)) & 0xFF);
  out(header, kHeaderBytes, nullptr);
  for (unsigned long i = 0; i < full; ++i)
    out(fullStripe.data + kHeaderBytes, fullStripe.size - kHeaderBytes, nullptr);
  if (rest) out(lastStripe.data + kHeaderBytes, lastStripe.size - kHeaderBytes, nullptr);
  return true;
}

void StorePlaneLength(Plane code) {
  PutLE32(gdiStartPage + RowOf(code).lengthField, *BuffersOf(code).length);
}

void *RunPlaneThread(Plane code, void *arg) {
  uint32_t h = *static_cast<uint32_t *>(arg);
  g_planeFailed[code] =
      !JBIGCompress(FWPaperWidthInPixel, static_cast<int>(h), *BuffersOf(code).bits, code);
  StorePlaneLength(code);
  return nullptr;
}

}  // namespace

void jbig_data_outK(unsigned char *start, std::size_t len, void *) {
  AppendPlane(kPlaneK, start, len);
}
void jbig_data_outC(unsigned char *start, std::size_t len, void *) {
  AppendPlane(kPlaneC, start, len);
}
void jbig_data_outM(unsigned char *start, std::size_t len, void *) {
  AppendPlane(kPlaneM, start, len);
}
void jbig_data_outY(unsigned char *start, std::size_t len, void *) {
  AppendPlane(kPlaneY, start, len);
}

bool JBIGCompress(int width, int height, unsigned char *plane, Plane code) {
  const unsigned long w = static_cast<unsigned long>(width), h = static_cast<unsigned long>(height);
  g_planeOverflow[code] = false;
  // A blank plane (the filler page of an odd duplex job, an unused toner) of several
  // stripes: the same bytes as JBIG-KIT's encoding, from one stripe's encoding.
  if (width > 0 && h > 2 * kStripeLines && PlaneIsBlank(plane, (w + 7) / 8 * h) &&
      EncodeBlankPlane(w, h, kCallbacks[code]))
    return !g_planeOverflow[code];
  unsigned char **planes = static_cast<unsigned char **>(std::malloc(sizeof(unsigned char *)));
  if (!planes) return false;
  planes[0] = plane;
  EncodeWithJbigKit(w, h, planes[0], kCallbacks[code], nullptr);
  std::free(planes);
  return !g_planeOverflow[code];
}

void *JBIGThreadK(void *arg) {
  return RunPlaneThread(kPlaneK, arg);
}
void *JBIGThreadC(void *arg) {
  return RunPlaneThread(kPlaneC, arg);
}
void *JBIGThreadM(void *arg) {
  return RunPlaneThread(kPlaneM, arg);
}
void *JBIGThreadY(void *arg) {
  return RunPlaneThread(kPlaneY, arg);
}

bool CompressPagePlanes(bool colour, uint32_t height) {
  for (auto &f : g_planeFailed) f = false;
  if (colour) {
    void *(*const threads[4])(void *) = {JBIGThreadK, JBIGThreadC, JBIGThreadM, JBIGThreadY};
    uint32_t lines[4] = {height, height, height, height};
    pthread_t tid[4];
    bool started[4] = {};
    for (int i = 0; i < 4; ++i)
      started[i] = pthread_create(&tid[i], nullptr, threads[i], &lines[i]) == 0;
    // A plane whose thread could not start is compressed here instead.
    for (int i = 0; i < 4; ++i)
      if (!started[i]) threads[i](&lines[i]);
    for (int i = 0; i < 4; ++i)
      if (started[i]) pthread_join(tid[i], nullptr);
    uint32_t total = 0;
    for (Plane p : kPlanesByCode) total += *BuffersOf(p).length;
    PutLE32(gdiStartPage + SP_TOTAL_LENGTH, total);
  } else {
    g_planeFailed[kPlaneK] =
        !JBIGCompress(FWPaperWidthInPixel, static_cast<int>(height), one_bitbuffK, kPlaneK);
    StorePlaneLength(kPlaneK);
    PutLE32(gdiStartPage + SP_TOTAL_LENGTH, JbigCompressDataLenK);
  }
  for (auto &f : g_planeFailed)
    if (f) return false;
  return true;
}
