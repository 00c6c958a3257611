// SPDX-License-Identifier: Apache-2.0
#include "lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kavren {
namespace {

constexpr int kOpenFlags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Opens the path, creating it when absent. *created tells whether this call made the file, so
// that only a file of our own gets its mode set (never one planted there, e.g. a hard link).
int OpenOrCreate(const char *path, bool *created) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(path, kOpenFlags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      *created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
    fd = open(path, kOpenFlags);
    if (fd >= 0 || errno != ENOENT) {
      *created = false;
      return fd;
    }
  }
  return -1;
}

}  // namespace

int OpenLockFile(const char *path, std::string *why) {
  bool created = false;
  const int fd = OpenOrCreate(path, &created);
  if (fd < 0) {
    *why = std::string(path) + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = std::string(path) + ": not a regular file";
    close(fd);
    return -1;
  }
  if (created) fchmod(fd, 0666);  // the umask must not narrow the shared lock file
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 1;
  if (fcntl(fd, F_SETLK, &fl) != 0) {
    why->clear();
    close(fd);
    return -1;
  }
  return fd;
}

int get_lock(const char *path) {
  std::string why;
  const int fd = OpenLockFile(path, &why);
  if (fd >= 0) return fd;
  if (!why.empty()) std::fprintf(stderr, "[jobwatch] get_lock() refused %s\n", why.c_str());
  std::fputs("Process already running!\n", stderr);
  std::exit(1);
}

}  // namespace kavren
