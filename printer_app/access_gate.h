// SPDX-License-Identifier: Apache-2.0
// The access policy put in front of PAPPL's own request handlers. PAPPL 1.3.1 lets every
// address into its web settings pages and into printer and job operations such as
// Disable-Printer or Cancel-Job of any job; it has no hook before them. So the program
// defines the few libpappl functions every such request passes through (the IPP dispatchers
// of the system, printers and jobs, the web pages' authorization and form check), applies
// the policy of access_policy.h and hands what it allows to PAPPL's own function.
#ifndef PRINTER_APP_ACCESS_GATE_H
#define PRINTER_APP_ACCESS_GATE_H

#include <string>

namespace kpa {

// Whether every gate is in front of PAPPL: each of PAPPL's functions was found and the
// program's own definition is the one PAPPL calls. Else why not, in *why.
bool AccessGateReady(std::string *why);

}  // namespace kpa

#endif
