// SPDX-License-Identifier: Apache-2.0
#include "shm_attachment.h"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace kavren {

ShmAttachment::ShmAttachment(key_t key, std::size_t size, Mode mode) {
  const int id = shmget(key, size, IPC_CREAT | 0666);
  if (id < 0) return;
  void *addr = shmat(id, nullptr, mode == Mode::kReadOnly ? SHM_RDONLY : 0);
  if (addr == reinterpret_cast<void *>(-1)) {
    state_ = State::kAttachFailed;
    return;
  }
  addr_ = addr;
  state_ = State::kAttached;
}

ShmAttachment::~ShmAttachment() {
  if (addr_) shmdt(addr_);
}

int ShmAttachment::Detach() {
  void *addr = addr_;
  addr_ = nullptr;
  return shmdt(addr);
}

}  // namespace kavren
