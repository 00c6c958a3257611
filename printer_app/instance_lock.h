// SPDX-License-Identifier: Apache-2.0
// One server per state file: a lock file next to it, held (flock) while the server runs, so
// a second server for the same state does not start; nor one whose control socket another
// server answers on.
#ifndef PRINTER_APP_INSTANCE_LOCK_H
#define PRINTER_APP_INSTANCE_LOCK_H

#include <string>

namespace kpa {

// STATE.lock for the state file STATE.
std::string LockFileFor(const std::string &stateFile);

// Takes the lock on path for the rest of the process's life. False when another process
// holds it or the file cannot be made; *why says which.
bool HoldInstanceLock(const std::string &path, std::string *why);

// Whether a server answers on the control socket at path (binding it would take it over).
bool ControlSocketAnswers(const std::string &path);

}  // namespace kpa

#endif
