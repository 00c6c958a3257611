// SPDX-License-Identifier: Apache-2.0
// The server runs as its own system user, never as root: started by root (by hand), it
// takes the files it needs and becomes that user before it serves anything.
#ifndef PRINTER_APP_SERVICE_USER_H
#define PRINTER_APP_SERVICE_USER_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace kpa {

// The system user the package creates (in group lp for USB printers).
constexpr const char *kServiceUser = "kavren-printer-app";

// Whether the command line runs the server: its subcommand (the first argument that is not
// an option or an option's value) is "server".
bool IsServerCommand(int argc, char *argv[]);

// The user a server started by root becomes: the user= option, else kServiceUser; "root"
// keeps root.
std::string ServerUserFor(const char *userOption);

struct Account {
  uid_t uid = 0;
  gid_t gid = 0;
  std::string home;
};

// Looks the user up; false when there is no such user.
bool FindAccount(const std::string &name, Account *account);

// Gives the paths (those that exist) to the account, then becomes it: its groups, group and
// user, and HOME account.home. False, with *why, when any step fails; the process must not go on.
bool BecomeAccount(const std::string &name, const Account &account,
                   const std::vector<std::string> &paths, std::string *why);

}  // namespace kpa

#endif
