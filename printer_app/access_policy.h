// SPDX-License-Identifier: Apache-2.0
// Who may do what on the printer application's server. Printing and reading stay open to
// every address; changing the system, a printer or an existing job needs a client on this
// machine (loopback or the control socket), or an authentication service (auth-service=...),
// under which PAPPL's own checks decide.
#ifndef PRINTER_APP_ACCESS_POLICY_H
#define PRINTER_APP_ACCESS_POLICY_H

#include <pappl/pappl.h>

#include <string_view>

namespace kpa {

// What the gate knows about a request.
struct RequestFacts {
  bool local = false;               // loopback or the control socket
  bool authConfigured = false;      // auth-service is set: PAPPL authenticates
  std::string_view requestingUser;  // requesting-user-name, "" when absent
  std::string_view jobOwner;        // job-originating-user-name of the request's job
  bool hasJob = false;              // the request names an existing job
  bool jobFromThisAddress = false;  // that job was made by Create-Job from the client's address
};

// IPP operations any address may send: printing, and reading the system, printers and jobs.
bool IsOpenOperation(ipp_op_t op);

// Whether PAPPL may handle the IPP request; refused requests get "forbidden".
bool IppRequestAllowed(ipp_op_t op, const RequestFacts &facts);

// The web interface's settings pages (their GET too: logs, network, certificates).
bool WebChangeAllowed(const RequestFacts &facts);

// Every form the web interface posts, also those outside the settings pages (the printer
// page's test page, hold-new-jobs, ...). With authentication a form from another address
// needs the credentials the browser sends after a settings page: authenticated() checks them.
template <typename Check>
bool WebFormAllowed(const RequestFacts &facts, Check authenticated) {
  return facts.local || (facts.authConfigured && authenticated());
}

}  // namespace kpa

#endif
