// SPDX-License-Identifier: Apache-2.0
#include "service_user.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kpa {

bool IsServerCommand(int argc, char *argv[]) {
  // PAPPL's options that take a value as the next argument.
  constexpr std::string_view kWithValue = "dijmnotuv";
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Only a bare two-character option skips the next argument: in "-o user=x server" the value is
    // passed over and "server" is found, while "-ouser=x" is one argument and falls to the test
    // below.
    if (a.size() == 2 && a[0] == '-' && kWithValue.find(a[1]) != std::string_view::npos) {
      ++i;
      continue;
    }
    if (a.empty() || a[0] == '-') continue;
    // The first bare word decides, so "drivers server" gives false.
    return a == "server";
  }
  return false;
}

std::string ServerUserFor(const char *userOption) {
  return userOption && *userOption ? userOption : kServiceUser;
}

bool FindAccount(const std::string &name, Account *account) {
  struct passwd pw, *found = nullptr;
  char buf[16384];
  // An unknown user gives 0 with found null, so both are tested. The strings in pw point into buf,
  // which is why home is copied out.
  if (getpwnam_r(name.c_str(), &pw, buf, sizeof buf, &found) != 0 || !found) return false;
  account->uid = pw.pw_uid;
  account->gid = pw.pw_gid;
  account->home = pw.pw_dir ? pw.pw_dir : "/";
  return true;
}

bool BecomeAccount(const std::string &name, const Account &account,
                   const std::vector<std::string> &paths, std::string *why) {
  auto fail = [why](const std::string &what) {
    *why = what + ": " + std::strerror(errno);
    return false;
  };
  // Done while still root, which changing an owner needs; lchown changes a symbolic link itself,
  // not its target.
  for (const std::string &p : paths)
    if (access(p.c_str(), F_OK) == 0 && lchown(p.c_str(), account.uid, account.gid) != 0)
      return fail("cannot give " + p + " to " + name);
  // The user changes last: once setuid has given up root, initgroups and setgid would be refused.
  if (initgroups(name.c_str(), account.gid) != 0) return fail("initgroups");
  if (setgid(account.gid) != 0) return fail("setgid");
  if (setuid(account.uid) != 0) return fail("setuid");
  if (account.uid != 0 && setuid(0) == 0) {
    *why = "root could be regained";
    return false;
  }
  // libcups keeps the server's TLS key under HOME (.cups/ssl) for a user other than root.
  setenv("HOME", account.home.c_str(), 1);
  return true;
}

}  // namespace kpa
