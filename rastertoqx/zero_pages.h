// SPDX-License-Identifier: Apache-2.0
// Memory straight from the kernel for the page's planes: it reads as zero and takes no
// resident memory until a page of it is written, so the white parts of a plane cost nothing,
// and a range that is no longer needed can be handed back before the whole block is freed.
#ifndef RASTERTOQX_ZERO_PAGES_H
#define RASTERTOQX_ZERO_PAGES_H

#include <cstddef>

class ZeroPages {
 public:
  ZeroPages() = default;
  ~ZeroPages() { Free(); }
  ZeroPages(const ZeroPages &) = delete;
  ZeroPages &operator=(const ZeroPages &) = delete;

  // Maps bytes (at least one) of zeros, freeing what was mapped before; false when the
  // system has no room (nothing mapped then).
  bool Map(std::size_t bytes);
  void Free();

  unsigned char *data() const { return data_; }
  std::size_t size() const { return size_; }

  // Hands the whole pages of [begin, end) back to the system; they read as zero again.
  void Discard(std::size_t begin, std::size_t end);

 private:
  unsigned char *data_ = nullptr;
  std::size_t size_ = 0;
};

#endif
