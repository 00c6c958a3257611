// SPDX-License-Identifier: Apache-2.0
// The single-instance lock of jobwatch.
#ifndef JOBWATCH_LOCK_H
#define JOBWATCH_LOCK_H

#include <string>

namespace kavren {

inline constexpr const char *kLockPath = "/tmp/KRStatusServicePlus.lock";

// Opens the lock file without following a symlink, creating it with mode 0666, refuses
// anything but a regular file, and sets a non-blocking write lock on its first byte. Returns
// the descriptor (close-on-exec, to be kept open), or -1 with *why set: empty when another
// process holds the lock, else the reason the path was refused.
int OpenLockFile(const char *path, std::string *why);

// Takes the lock or ends the process with status 1 and "Process already running!".
int get_lock(const char *path);

}  // namespace kavren

#endif
