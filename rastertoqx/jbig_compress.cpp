// SPDX-License-Identifier: Apache-2.0
#include "jbig_compress.h"

#if KAVREN_JBIGKIT_ENCODER
extern "C" {
#include <jbig.h>
}
#endif
#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "command_blocks.h"
#include "jbig_encoder.h"

namespace {

using OutputCallback = void (*)(unsigned char *, std::size_t, void *);
// By plane code.
constexpr OutputCallback kCallbacks[kPlaneCount] = {jbig_data_outK, jbig_data_outC, jbig_data_outM,
                                                    jbig_data_outY};

#if KAVREN_JBIGKIT_ENCODER
constexpr unsigned long kStripeLines = kJbigStripeLines;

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
bool EncodeBlankPlane(unsigned long width, unsigned long height, OutputCallback out,
                      void *context) {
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
  out(header, kHeaderBytes, context);
  for (unsigned long i = 0; i < full; ++i)
    out(fullStripe.data + kHeaderBytes, fullStripe.size - kHeaderBytes, context);
  if (rest) out(lastStripe.data + kHeaderBytes, lastStripe.size - kHeaderBytes, context);
  return true;
}

// JBIG-KIT's encoding, the blank plane put together from one stripe's encoding.
bool EncodeThroughJbigKit(unsigned char *plane, unsigned long w, unsigned long h,
                          OutputCallback out, void *context) {
  if (w > 0 && h > 2 * kStripeLines && PlaneIsBlank(plane, (w + 7) / 8 * h) &&
      EncodeBlankPlane(w, h, out, context))
    return true;
  unsigned char **planes = static_cast<unsigned char **>(std::malloc(sizeof(unsigned char *)));
  if (!planes) return false;
  planes[0] = plane;
  EncodeWithJbigKit(w, h, planes[0], out, context);
  std::free(planes);
  return true;
}
#endif

// Compresses one plane of the page and stores its length in the page-start block; false
// when JBIGCompress failed.
bool CompressPlane(PageState &page, Plane code, CodedRows rows) {
  PageBuffers &buffers = page.buffers;
  const bool ok = JBIGCompress(page.FWPaperWidthInPixel, static_cast<int>(buffers.g_PlaneRows),
                               buffers.of(code).one_bitbuff, code, buffers, rows);
  page.gdiStartPage.Edit().Set(BlockField32{RowOf(code).lengthField},
                               buffers.of(code).JbigCompressDataLen);
  return ok;
}

void *RunPlaneThread(Plane code, void *arg) {
  auto *job = static_cast<PlaneJob *>(arg);
  job->failed = !CompressPlane(*job->page, code, job->rows);
  return nullptr;
}

PageBuffers &BuffersIn(void *context) {
  return *static_cast<PageBuffers *>(context);
}

#if !KAVREN_JBIGKIT_ENCODER
template <Plane P>
void DiscardCodedRows(unsigned long lines, void *context) {
  BuffersIn(context).DiscardRows(P, lines);
}
// By plane code.
constexpr JbigLinesCoded kDiscards[kPlaneCount] = {
    DiscardCodedRows<kPlaneK>, DiscardCodedRows<kPlaneC>, DiscardCodedRows<kPlaneM>,
    DiscardCodedRows<kPlaneY>};
#endif

}  // namespace

void jbig_data_outK(unsigned char *start, std::size_t len, void *context) {
  BuffersIn(context).AppendCompressed(kPlaneK, start, len);
}
void jbig_data_outC(unsigned char *start, std::size_t len, void *context) {
  BuffersIn(context).AppendCompressed(kPlaneC, start, len);
}
void jbig_data_outM(unsigned char *start, std::size_t len, void *context) {
  BuffersIn(context).AppendCompressed(kPlaneM, start, len);
}
void jbig_data_outY(unsigned char *start, std::size_t len, void *context) {
  BuffersIn(context).AppendCompressed(kPlaneY, start, len);
}

bool JBIGCompress(int width, int height, unsigned char *plane, Plane code, PageBuffers &buffers,
                  CodedRows rows) {
  const unsigned long w = static_cast<unsigned long>(width), h = static_cast<unsigned long>(height);
  PlaneBuffer &out = buffers.of(code);
  out.overflowed = false;
#if KAVREN_JBIGKIT_ENCODER
  (void)rows;
  if (!EncodeThroughJbigKit(plane, w, h, kCallbacks[code], &buffers)) return false;
#else
  const JbigLinesCoded coded = rows == CodedRows::kDiscarded ? kDiscards[code] : nullptr;
  if (!EncodeJbigPlane(plane, w, h, kCallbacks[code], &buffers, coded)) return false;
#endif
  return !out.overflowed;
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

bool CompressPagePlanes(PageState &page, bool colour, CodedRows rows) {
  PageBuffers &buffers = page.buffers;
  if (!colour) {
    const bool ok = CompressPlane(page, kPlaneK, rows);
    page.gdiStartPage.Edit().Set(kSpTotalLength, buffers.of(kPlaneK).JbigCompressDataLen);
    return ok;
  }
  void *(*const threads[4])(void *) = {JBIGThreadK, JBIGThreadC, JBIGThreadM, JBIGThreadY};
  PlaneJob jobs[4];
  pthread_t tid[4];
  bool started[4] = {};
  for (int i = 0; i < 4; ++i) {
    jobs[i] = PlaneJob{&page, rows, false};
    started[i] = pthread_create(&tid[i], nullptr, threads[i], &jobs[i]) == 0;
  }
  // A plane whose thread could not start is compressed here instead.
  for (int i = 0; i < 4; ++i)
    if (!started[i]) threads[i](&jobs[i]);
  for (int i = 0; i < 4; ++i)
    if (started[i]) pthread_join(tid[i], nullptr);
  uint32_t total = 0;
  for (Plane p : kPlanesByCode) total += buffers.of(p).JbigCompressDataLen;
  page.gdiStartPage.Edit().Set(kSpTotalLength, total);
  for (const PlaneJob &j : jobs)
    if (j.failed) return false;
  return true;
}
