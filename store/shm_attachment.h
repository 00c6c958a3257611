// SPDX-License-Identifier: Apache-2.0
// One attachment of a System V shared-memory segment of the status store, opened by key with
// create permission (mode 0666), so the first user creates it zero-filled. A read-only
// attachment (a watcher that only looks) cannot write to it. Detached on destruction.
#ifndef STORE_SHM_ATTACHMENT_H
#define STORE_SHM_ATTACHMENT_H

#include <sys/types.h>

#include <cstddef>

namespace kavren {

class ShmAttachment {
 public:
  enum class State { kAttached, kOpenFailed, kAttachFailed };
  enum class Mode { kReadWrite, kReadOnly };

  // On failure errno is left as the failing call (shmget or shmat) set it.
  ShmAttachment(key_t key, std::size_t size, Mode mode = Mode::kReadWrite);
  ~ShmAttachment();
  ShmAttachment(const ShmAttachment &) = delete;
  ShmAttachment &operator=(const ShmAttachment &) = delete;

  State state() const { return state_; }
  bool attached() const { return state_ == State::kAttached; }
  // The segment's bytes; for a read-only attachment only to be read.
  unsigned char *data() const { return static_cast<unsigned char *>(addr_); }
  // Detaches now; 0 on success, -1 with errno set.
  int Detach();

 private:
  State state_ = State::kOpenFailed;
  void *addr_ = nullptr;
};

}  // namespace kavren

#endif
