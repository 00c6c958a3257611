// One attachment of a System V shared-memory segment, opened by key with create permission
// (mode 0666), so the first user creates it zero-filled. Detached on destruction.
#ifndef INFOCTL_SHM_ATTACHMENT_H
#define INFOCTL_SHM_ATTACHMENT_H

#include <sys/types.h>

#include <cstddef>

namespace kavren {

class ShmAttachment {
 public:
  enum class State { kAttached, kOpenFailed, kAttachFailed };

  ShmAttachment(key_t key, std::size_t size);
  ~ShmAttachment();
  ShmAttachment(const ShmAttachment &) = delete;
  ShmAttachment &operator=(const ShmAttachment &) = delete;

  State state() const { return state_; }
  unsigned char *data() const { return static_cast<unsigned char *>(addr_); }
  // Detaches now; 0 on success, -1 with errno set.
  int Detach();

 private:
  State state_ = State::kOpenFailed;
  void *addr_ = nullptr;
};

}  // namespace kavren

#endif
