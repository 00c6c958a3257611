#include "unlock.h"

#include <fcntl.h>
#include <semaphore.h>

#include <cerrno>
#include <cstdio>

namespace kavren {
namespace {

constexpr const char *kUnlockError = "[infoctl] unlock() reader:unable to execute semaphore";

// An opened named semaphore, closed on destruction; never created here.
class OpenedSemaphore {
 public:
  explicit OpenedSemaphore(const std::string &name) : sem_(sem_open(name.c_str(), 0)) {}
  ~OpenedSemaphore() {
    if (sem_ != SEM_FAILED) sem_close(sem_);
  }
  OpenedSemaphore(const OpenedSemaphore &) = delete;
  OpenedSemaphore &operator=(const OpenedSemaphore &) = delete;
  bool ok() const { return sem_ != SEM_FAILED; }
  void Post() const {
    if (ok()) sem_post(sem_);
  }

 private:
  sem_t *sem_;
};

}  // namespace

bool IsCanonicalIndexText(const std::string &text) {
  if (text.empty() || text.size() > 3) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  if (text.size() > 1 && text[0] == '0') return false;
  return std::stoi(text) <= 254;
}

std::string SemaphoreName(const char *prefix, const std::string &indexText) {
  return std::string(prefix) + indexText + "\n";
}

int Unlock(const std::string &indexText) {
  if (!IsCanonicalIndexText(indexText)) {
    errno = EINVAL;
    std::perror(kUnlockError);
    return 255;
  }
  OpenedSemaphore status(SemaphoreName("SEM_STATUS_", indexText));
  if (!status.ok()) {
    std::perror(kUnlockError);
    return 255;
  }
  OpenedSemaphore setting(SemaphoreName("SEM_SETTING_", indexText));
  if (!setting.ok()) {
    std::perror(kUnlockError);
    return 255;
  }
  OpenedSemaphore busy(SemaphoreName("SEM_BUSY_", indexText));
  status.Post();
  setting.Post();
  busy.Post();
  return 0;
}

}  // namespace kavren
