// SPDX-License-Identifier: Apache-2.0
#include "jbig_encoder.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "qm_encoder.h"

namespace {

// The bi-level image header: one plane, layers 0 to 0, the two-line template (LRLTWO), no
// adaptive template moves.
constexpr std::size_t kHeaderBytes = 20;
constexpr unsigned char kOptionsLrlTwo = 0x40;
// The marker that ends a stripe and resets the coder and the contexts for the next one.
constexpr unsigned char kEscape = 0xff, kStripeReset = 0x03;
// Contexts of the two-line template: six pixels of the line above, four of this line.
constexpr std::size_t kContexts = 1024;

void PutBigEndian(unsigned char *at, unsigned long value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>((value >> (24 - 8 * i)) & 0xff);
}

void WriteHeader(qm::ByteSink &sink, unsigned long width, unsigned long height) {
  unsigned char header[kHeaderBytes] = {0, 0, 1, 0};  // DL, D, P, reserved
  PutBigEndian(header + 4, width);
  PutBigEndian(header + 8, height);
  PutBigEndian(header + 12, kJbigStripeLines);
  header[19] = kOptionsLrlTwo;  // MX, MY and the order byte stay 0
  for (unsigned char b : header) sink.Put(b);
}

bool AllZero(const unsigned char *p, std::size_t n) {
  return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0);
}

// Two lines of the plane, each with a zero byte before it and one after it so that the
// template can reach past both ends; the bits past the width are cleared.
class LinePair {
 public:
  explicit LinePair(std::size_t bytes) : bytes_(bytes) {
    storage_ = static_cast<unsigned char *>(std::calloc(2 * (bytes + 2), 1));
    above_ = storage_ ? storage_ + 1 : nullptr;
    here_ = storage_ ? storage_ + bytes + 3 : nullptr;
  }
  ~LinePair() { std::free(storage_); }
  LinePair(const LinePair &) = delete;
  LinePair &operator=(const LinePair &) = delete;

  bool ok() const { return storage_ != nullptr; }
  const unsigned char *above() const { return above_; }
  const unsigned char *here() const { return here_; }
  bool aboveBlank() const { return aboveBlank_; }
  bool hereBlank() const { return hereBlank_; }

  // Clears the current line: the next line has a white line above it.
  void Clear() {
    std::memset(here_, 0, bytes_);
    hereBlank_ = true;
  }

  // The line above becomes line, the current one the line above.
  void Advance(const unsigned char *line, unsigned char lastByteMask) {
    std::swap(above_, here_);
    aboveBlank_ = hereBlank_;
    std::memcpy(here_, line, bytes_);
    here_[bytes_ - 1] &= lastByteMask;
    hereBlank_ = AllZero(here_, bytes_);
  }

 private:
  std::size_t bytes_;
  unsigned char *storage_;
  unsigned char *above_, *here_;
  bool aboveBlank_ = true, hereBlank_ = true;
};

// The context of pixel k (0 = high bit) of a byte: above holds the line above from the byte
// before to the byte after, here this line's byte before and the byte itself.
inline unsigned ContextOf(uint32_t above, uint32_t here, int k) {
  return ((above >> (13 - k)) & 0x3f) << 4 | ((here >> (8 - k)) & 0x0f);
}

// Codes the eight pixels of a byte, each with its shifts known to the compiler.
template <int... K>
inline void EncodeByte(qm::Encoder &coder, qm::Context *contexts, uint32_t up, uint32_t line,
                       std::integer_sequence<int, K...>) {
  (coder.Encode(contexts[ContextOf(up, line, K)], (line >> (7 - K)) & 1u), ...);
}

// Codes one line of width pixels in bytes bytes. Where this line and the line above are
// white around a byte, all of its pixels are white in the all-white context 0: such bytes
// go to the coder as one run.
void EncodeLine(qm::Encoder &shared, qm::Context *contexts, const unsigned char *above,
                const unsigned char *here, std::size_t bytes, unsigned long width) {
  qm::Encoder coder = shared;
  std::size_t i = 0;
  while (i < bytes) {
    // The bytes around byte i; the lines have a zero byte before them.
    const unsigned char *a = above + i, *h = here + i;
    if ((a[-1] | a[0] | a[1] | h[-1] | h[0]) == 0) {
      std::size_t j = i + 1;
      while (j < bytes && (above[j + 1] | here[j]) == 0) ++j;
      const unsigned long end = std::min<unsigned long>(8 * j, width);
      coder.EncodeRun(contexts[0], 0, static_cast<uint32_t>(end - 8 * i));
      i = j;
      continue;
    }
    const uint32_t up =
        static_cast<uint32_t>(a[-1]) << 16 | static_cast<uint32_t>(a[0]) << 8 | a[1];
    const uint32_t line = static_cast<uint32_t>(h[-1]) << 8 | h[0];
    if (i + 1 < bytes) {
      EncodeByte(coder, contexts, up, line, std::make_integer_sequence<int, 8>());
    } else {
      const int pixels = static_cast<int>(width - 8 * i);
      for (int k = 0; k < pixels; ++k)
        coder.Encode(contexts[ContextOf(up, line, k)], (line >> (7 - k)) & 1u);
    }
    ++i;
  }
  shared = coder;
}

}  // namespace

bool EncodeJbigPlane(const unsigned char *plane, unsigned long width, unsigned long height,
                     JbigOutput out, void *context, JbigLinesCoded coded) {
  const std::size_t bytes = (width + 7) / 8;
  LinePair lines(bytes);
  if (!lines.ok()) return false;
  const unsigned char lastByteMask =
      width % 8 ? static_cast<unsigned char>(0xff << (8 - width % 8)) : 0xff;
  qm::ByteSink sink(out, context);
  WriteHeader(sink, width, height);
  qm::CodeWriter writer(sink);
  qm::Encoder coder(writer);
  qm::Context contexts[kContexts];
  for (unsigned long top = 0; top < height; top += kJbigStripeLines) {
    // After the reset a stripe is coded as if the image began with it: a new code, every
    // context in its first state and white lines above it.
    coder.Start();
    lines.Clear();
    std::fill(std::begin(contexts), std::end(contexts), qm::ContextIn(0));
    const unsigned long end = std::min(height, top + kJbigStripeLines);
    for (unsigned long y = top; y < end && bytes; ++y) {
      lines.Advance(plane + y * bytes, lastByteMask);
      if (lines.hereBlank() && lines.aboveBlank())
        coder.EncodeRun(contexts[0], 0, static_cast<uint32_t>(width));
      else
        EncodeLine(coder, contexts, lines.above(), lines.here(), bytes, width);
    }
    coder.Finish();
    sink.Put(kEscape);
    sink.Put(kStripeReset);
    if (coded) coded(end, context);
  }
  return true;
}
