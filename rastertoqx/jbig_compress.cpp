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

// Per plane code: buffer, cursor, length, capacity, page-start field, buffer slot.
struct PlaneRefs {
  unsigned char **data;
  unsigned char **cursor;
  uint32_t *length;
  uint64_t *capacity;
  std::size_t field;
  int slot;  // GrowCompressedPlane slot: 0 C, 1 M, 2 Y, 3 K
};

const PlaneRefs kPlanes[4] = {
    {&JbigCompressDataK, &pJbigCompressDataK, &JbigCompressDataLenK, &JbigCompressCapK, SP_LEN_K,
     3},
    {&JbigCompressDataC, &pJbigCompressDataC, &JbigCompressDataLenC, &JbigCompressCapC, SP_LEN_C,
     0},
    {&JbigCompressDataM, &pJbigCompressDataM, &JbigCompressDataLenM, &JbigCompressCapM, SP_LEN_M,
     1},
    {&JbigCompressDataY, &pJbigCompressDataY, &JbigCompressDataLenY, &JbigCompressCapY, SP_LEN_Y,
     2},
};

std::atomic<bool> g_planeOverflow[4];  // a stream did not fit and memory ran out

// Appends to the plane's buffer; grows it when the stream would pass its end, so the
// stream never overruns the buffer.
void AppendPlane(int code, const unsigned char *start, std::size_t len) {
  const PlaneRefs &p = kPlanes[code];
  if (g_planeOverflow[code]) return;
  uint64_t used = *p.length;
  if (used + len > *p.capacity) {
    uint64_t cap = std::max<uint64_t>(*p.capacity * 2, used + len + 65536);
    unsigned char *grown = GrowCompressedPlane(p.slot, cap);
    if (!grown || used + len > UINT32_MAX) {
      g_planeOverflow[code] = true;
      return;
    }
    *p.data = grown;
    *p.capacity = cap;
    *p.cursor = grown + used;
  }
  std::memcpy(*p.cursor, start, len);
  *p.cursor += len;
  *p.length += static_cast<uint32_t>(len);
}

using OutputCallback = void (*)(unsigned char *, std::size_t, void *);
constexpr OutputCallback kCallbacks[4] = {jbig_data_outK, jbig_data_outC, jbig_data_outM,
                                          jbig_data_outY};
unsigned char *const *const kSources[4] = {&one_bitbuffK, &one_bitbuffC, &one_bitbuffM,
                                           &one_bitbuffY};

void StorePlaneLength(int code) {
  PutLE32(gdiStartPage + kPlanes[code].field, *kPlanes[code].length);
}

void *RunPlaneThread(int code, void *arg) {
  uint32_t h = *static_cast<uint32_t *>(arg);
  JBIGCompress(FWPaperWidthInPixel, static_cast<int>(h), *kSources[code], code);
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

int JBIGCompress(int width, int height, unsigned char *plane, int code) {
  unsigned char **planes = static_cast<unsigned char **>(std::malloc(sizeof(unsigned char *)));
  if (!planes) return 0;
  planes[0] = plane;
  jbg_enc_state state;
  jbg_enc_init(&state, static_cast<unsigned long>(width), static_cast<unsigned long>(height), 1,
               planes, kCallbacks[code], nullptr);
  jbg_enc_layers(&state, 0);
  jbg_enc_options(&state, 0, JBG_LRLTWO | JBG_DELAY_AT | JBG_SDRST, 128, 0, 0);
  jbg_enc_out(&state);
  jbg_enc_free(&state);
  std::free(planes);
  return 1;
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
  for (auto &f : g_planeOverflow) f = false;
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
    PutLE32(gdiStartPage + SP_TOTAL_LENGTH, JbigCompressDataLenK + JbigCompressDataLenC +
                                                JbigCompressDataLenM + JbigCompressDataLenY);
  } else {
    JBIGCompress(FWPaperWidthInPixel, static_cast<int>(height), one_bitbuffK, kPlaneK);
    StorePlaneLength(kPlaneK);
    PutLE32(gdiStartPage + SP_TOTAL_LENGTH, JbigCompressDataLenK);
  }
  for (auto &f : g_planeOverflow)
    if (f) return false;
  return true;
}
