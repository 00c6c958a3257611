// SPDX-License-Identifier: Apache-2.0
// The printer application's system object: listeners, spool and state locations, drivers,
// document filters, all from the standard server options of papplMainloop.
#ifndef PRINTER_APP_SYSTEM_SETUP_H
#define PRINTER_APP_SYSTEM_SETUP_H

#include <pappl/pappl.h>

#include <string>

namespace kpa {

constexpr const char *kAppName = "kavren-printer-app";

// Default spool directory and state file for a user (root: the system locations).
std::string DefaultSpoolDirectory(unsigned uid, const char *home);
std::string DefaultStateFile(unsigned uid, const char *home, const char *xdgConfig);

// Whether this process is the server (main decides from the command line): only the server
// takes the instance lock, makes its spool and leaves root.
void SetServing(bool serving);

// papplMainloop's system callback. Options: server-port, listen-hostname, server-hostname,
// server-name, spool-directory, state-file, log-file, log-level, auth-service, admin-group,
// server-options (comma list: no-tls, web-remote, web-log, web-security, raw-socket,
// dnssd-host, no-web-interface), control-socket (one more control socket), user (who a
// server started by root becomes).
pappl_system_t *CreateSystem(int numOptions, cups_option_t *options, void *data);

}  // namespace kpa

#endif
