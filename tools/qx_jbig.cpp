// SPDX-License-Identifier: Apache-2.0
// JBIG side of the stream reader: the bi-level image header, stripe markers and decoding with
// JBIG-KIT's decoder.
// jbig.h has no C++ linkage block of its own.
extern "C" {
#include <jbig.h>
}

#include <cstring>
#include <memory>

#include "qx_stream.h"

namespace qx {
namespace {

// Turns a JBIG stream into a packed Bitmap and answers simple questions about both. DecodeJbig has
// ParseJbigHeader read the header, refuses unsuitable images, feeds the bytes to JBIG-KIT and
// copies the result out. CountStripeMarkers uses the same header parse but walks the markers
// without decoding. Failures of parsing and decoding come back as false with a message in err, and
// the output bitmap is filled only on success.
constexpr size_t kBihSize = 20;
constexpr size_t kDpTableSize = 1728;  // private deterministic-prediction table after the BIH

// Marker bytes that follow an ESC (0xFF) in a stripe data entity, and their payload sizes.
constexpr unsigned char kMarkerEsc = 0xFF, kMarkerSdrst = 0x03, kMarkerNewlen = 0x05,
                        kMarkerAtmove = 0x06, kMarkerComment = 0x07;
constexpr size_t kNewlenPayload = 4, kAtmovePayload = 6, kCommentLengthSize = 4;

// The caller must guarantee four bytes at off. Going through unsigned char keeps values from 0x80
// up from being sign-extended; 00 00 13 B0 gives 5040.
uint32_t Be32(const std::string &s, size_t off) {
  auto b = [&](size_t i) { return uint32_t{static_cast<unsigned char>(s[off + i])}; };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Frees the decoder's buffers on every return path of DecodeJbig. Copying is deleted because two
// copies would free the same buffers.
struct DecoderState {
  jbg_dec_state s;
  DecoderState() { jbg_dec_init(&s); }
  ~DecoderState() { jbg_dec_free(&s); }
  DecoderState(const DecoderState &) = delete;
  DecoderState &operator=(const DecoderState &) = delete;
};

}  // namespace

bool Bitmap::get(uint32_t x, uint32_t y) const {
  if (x >= width || y >= height) return false;
  // With width 12 a row takes 2 bytes, so x=10, y=1 reads byte 1*2+1=3, bit 7-2=5.
  size_t i = static_cast<size_t>(y) * rowBytes() + x / 8;
  return i < bits.size() && (bits[i] >> (7 - x % 8)) & 1;
}

size_t Bitmap::countDots() const {
  size_t n = 0;
  const size_t rb = rowBytes();
  const unsigned pad = static_cast<unsigned>(rb * 8 - width);
  // Padding bits past the last pixel must not count: width 12 leaves pad 4 and mask 0xF0.
  const unsigned char lastMask = static_cast<unsigned char>(0xFF << pad);
  for (size_t row = 0; row < height && (row + 1) * rb <= bits.size(); ++row) {
    for (size_t i = 0; i < rb; ++i) {
      unsigned char v = bits[row * rb + i];
      if (i + 1 == rb) v &= lastMask;
      n += static_cast<size_t>(__builtin_popcount(v));
    }
  }
  return n;
}

bool ParseJbigHeader(const std::string &bie, JbigHeader *out, std::string *err) {
  if (bie.size() < kBihSize) {
    *err = "JBIG header truncated: " + std::to_string(bie.size()) + " of 20 bytes";
    return false;
  }
  auto u8 = [&](size_t i) { return static_cast<uint8_t>(bie[i]); };
  out->dl = u8(0);
  out->d = u8(1);
  out->planes = u8(2);
  out->xd = Be32(bie, 4);
  out->yd = Be32(bie, 8);
  out->l0 = Be32(bie, 12);
  out->mx = u8(16);
  out->my = u8(17);
  out->order = u8(18);
  out->options = u8(19);
  return true;
}

int CountStripeMarkers(const std::string &bie) {
  JbigHeader h;
  std::string err;
  if (!ParseJbigHeader(bie, &h, &err)) return 0;
  size_t i = kBihSize;
  // The table is present only with this combination of option bits; its bytes are skipped because
  // they could look like markers.
  if ((h.options & JBG_DPON) && (h.options & JBG_DPPRIV) && !(h.options & JBG_DPLAST))
    i += kDpTableSize;
  int count = 0;
  const size_t n = bie.size();
  while (i + 1 < n) {
    if (static_cast<unsigned char>(bie[i]) != kMarkerEsc) {
      ++i;
      continue;
    }
    unsigned char m = static_cast<unsigned char>(bie[i + 1]);
    // Both bytes are consumed for unlisted markers too, and payloads are stepped over below, so an
    // FF 03 inside a payload is not counted.
    i += 2;
    if (m == kMarkerSdrst) {
      ++count;
    } else if (m == kMarkerNewlen) {
      i += kNewlenPayload;
    } else if (m == kMarkerAtmove) {
      i += kAtmovePayload;
    } else if (m == kMarkerComment) {
      if (i + kCommentLengthSize > n) break;
      i += kCommentLengthSize + Be32(bie, i);
    }
  }
  return count;
}

bool DecodeJbig(const std::string &bie, Bitmap *out, std::string *err) {
  JbigHeader h;
  if (!ParseJbigHeader(bie, &h, err)) return false;
  if (h.planes != 1) {
    *err = "JBIG stream has " + std::to_string(h.planes) + " planes, expected 1";
    return false;
  }
  if (h.dl != 0) {
    *err = "JBIG stream starts at layer " + std::to_string(h.dl) + ", expected 0";
    return false;
  }
  // Computed in 64 bits so that neither the rounding nor the product can wrap. A 16896x16800 plane
  // needs 2112*16800 = 35481600 bytes, well under the limit.
  const uint64_t rowBytes = (uint64_t{h.xd} + 7) / 8;
  if (h.xd == 0 || h.yd == 0 || rowBytes * h.yd > kMaxPlaneBytes) {
    *err = "JBIG image size " + std::to_string(h.xd) + "x" + std::to_string(h.yd) +
           " is empty or above the limit of " + std::to_string(kMaxPlaneBytes) + " bytes";
    return false;
  }
  DecoderState dec;
  jbg_dec_maxsize(&dec.s, h.xd, h.yd);
  // jbg_dec_in takes a non-const pointer, hence the copy.
  std::vector<unsigned char> data(bie.begin(), bie.end());
  size_t pos = 0;
  int rc = JBG_EAGAIN;
  while (pos < data.size()) {
    size_t used = 0;
    rc = jbg_dec_in(&dec.s, data.data() + pos, data.size() - pos, &used);
    pos += used;
    if (rc == JBG_EOK_INTR) continue;  // a lower resolution layer is complete
    if (rc != JBG_EAGAIN) break;
    // No progress while asking for more input would loop forever; leaving with JBG_EAGAIN reports
    // truncation below.
    if (used == 0) break;
  }
  if (rc == JBG_EAGAIN) {
    *err = "JBIG stream truncated after " + std::to_string(data.size()) + " bytes";
    return false;
  }
  if (rc != JBG_EOK) {
    *err = std::string("JBIG decoder: ") + jbg_strerror(rc) + " at byte " + std::to_string(pos);
    return false;
  }
  if (pos != data.size()) {
    *err = std::to_string(data.size() - pos) + " bytes after the end of the JBIG image";
    return false;
  }
  const unsigned char *image = jbg_dec_getimage(&dec.s, 0);
  const unsigned long w = jbg_dec_getwidth(&dec.s), hgt = jbg_dec_getheight(&dec.s);
  const size_t size = jbg_dec_getsize(&dec.s);
  if (!image || w != h.xd || hgt != h.yd || size != rowBytes * hgt) {
    *err = "JBIG decoder returned no image of the announced size";
    return false;
  }
  out->width = static_cast<uint32_t>(w);
  out->height = static_cast<uint32_t>(hgt);
  // The image belongs to the decoder and is freed with dec, so it is copied before returning.
  out->bits.assign(image, image + size);
  return true;
}

}  // namespace qx
