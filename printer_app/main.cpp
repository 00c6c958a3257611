// SPDX-License-Identifier: Apache-2.0
// kavren-printer-app: every Kavren printer as an IPP Everywhere printer. PAPPL's main loop
// gives the standard subcommands (server, add, delete, devices, drivers, jobs, submit, ...).
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "access_gate.h"
#include "driver.h"
#include "service_user.h"
#include "system_setup.h"

int main(int argc, char *argv[]) {
  // A filter that quits early must fail the job's write, not end the application.
  signal(SIGPIPE, SIG_IGN);
  // Without the gate every address could change the system: refuse to run at all.
  if (std::string why; !kpa::AccessGateReady(&why)) {
    std::fprintf(stderr, "%s: access control unavailable (%s).\n", kpa::kAppName, why.c_str());
    return 1;
  }
  kpa::SetServing(kpa::IsServerCommand(argc, argv));
  auto &drivers = const_cast<std::vector<pappl_pr_driver_t> &>(kpa::DriverList());
  return papplMainloop(argc, argv, KPA_VERSION, nullptr, static_cast<int>(drivers.size()),
                       drivers.data(), kpa::AutoAddCallback, kpa::DriverCallback, nullptr, nullptr,
                       kpa::CreateSystem, nullptr, nullptr);
}
