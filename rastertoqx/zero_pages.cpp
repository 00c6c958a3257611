// SPDX-License-Identifier: Apache-2.0
#include "zero_pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace {

std::size_t PageSize() {
  static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return size;
}

}  // namespace

bool ZeroPages::Map(std::size_t bytes) {
  Free();
  bytes = std::max<std::size_t>(bytes, 1);
  void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  data_ = static_cast<unsigned char *>(p);
  size_ = bytes;
  return true;
}

void ZeroPages::Free() {
  if (data_) munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

void ZeroPages::Discard(std::size_t begin, std::size_t end) {
  const std::size_t page = PageSize();
  // data_ is page-aligned, and the mapping ends at a page boundary past size_.
  end = end >= size_ ? (size_ + page - 1) / page * page : end / page * page;
  begin = (begin + page - 1) / page * page;
  if (data_ && begin < end) madvise(data_ + begin, end - begin, MADV_DONTNEED);
}
