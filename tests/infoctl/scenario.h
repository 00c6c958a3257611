// SPDX-License-Identifier: Apache-2.0
// Runs a shell scenario inside its own IPC and mount namespace (fresh /dev/shm and /tmp), so
// the fixed store keys, semaphore names and the lock path are private to one test.
//
// The script sees $INFOCTL, $JOBWATCH, $HELPER (store_helper), $SANDBOX (cups-sandbox.sh),
// $FIXTURES (this folder) and these shell functions:
//   step TAG CMD...      runs CMD and records its stdout, stderr and exit status under TAG
//   cups_up              starts a private cupsd in /tmp/cups (stopped when the script ends)
//                        and exports CUPS_SERVER
//   wait_file PATH       waits up to 5 s for PATH to exist
//   add_queue Q PRODUCT [lpadmin options...]  adds queue Q with a PPD whose Product is PRODUCT
#ifndef TESTS_INFOCTL_SCENARIO_H
#define TESTS_INFOCTL_SCENARIO_H

#include <map>
#include <string>

#include "process.h"

namespace kit {

struct Step {
  int status = -1;
  std::string out;
  std::string err;
};

struct Scenario {
  kt::ProcessResult process;          // the whole script; stdout holds the step records
  std::map<std::string, Step> steps;  // by tag

  // The step recorded under tag; a test failure when missing.
  const Step &operator[](const std::string &tag) const;
};

Scenario RunScenario(const std::string &script,
                     const std::map<std::string, std::string> &extraEnv = {});

// Hex text of bytes, as store_helper "get" prints them.
std::string Hex(const std::string &bytes);

}  // namespace kit

#endif
