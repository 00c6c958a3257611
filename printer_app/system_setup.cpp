// SPDX-License-Identifier: Apache-2.0
#include "system_setup.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "app_paths.h"
#include "dnssd_collisions.h"
#include "document_limits.h"
#include "driver.h"
#include "image_documents.h"
#include "instance_lock.h"
#include "models.h"
#include "network_devices.h"
#include "option_strings.h"
#include "pappl_internals.h"
#include "printer_uuids.h"
#include "raster_documents.h"
#include "service_user.h"
#include "state_file.h"
#include "text_documents.h"
#include "upload_gate.h"

namespace kpa {
namespace {

pappl_loglevel_t LogLevel(const char *value) {
  struct Level {
    const char *name;
    pappl_loglevel_t level;
  };
  static constexpr Level kLevels[] = {{"fatal", PAPPL_LOGLEVEL_FATAL},
                                      {"error", PAPPL_LOGLEVEL_ERROR},
                                      {"warn", PAPPL_LOGLEVEL_WARN},
                                      {"info", PAPPL_LOGLEVEL_INFO},
                                      {"debug", PAPPL_LOGLEVEL_DEBUG}};
  for (const Level &l : kLevels)
    if (value && std::strcmp(value, l.name) == 0) return l.level;
  return PAPPL_LOGLEVEL_WARN;
}

pappl_soptions_t ServerOptions(const char *list) {
  struct Flag {
    std::string_view name;
    pappl_soptions_t bit;
    bool set;
  };
  static constexpr Flag kFlags[] = {
      {"no-tls", PAPPL_SOPTIONS_NO_TLS, true},
      {"web-remote", PAPPL_SOPTIONS_WEB_REMOTE, true},
      {"web-log", PAPPL_SOPTIONS_WEB_LOG, true},
      {"web-security", PAPPL_SOPTIONS_WEB_SECURITY, true},
      {"raw-socket", PAPPL_SOPTIONS_RAW_SOCKET, true},
      {"dnssd-host", PAPPL_SOPTIONS_DNSSD_HOST, true},
      {"no-web-interface", PAPPL_SOPTIONS_WEB_INTERFACE, false},
  };
  pappl_soptions_t opts = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE;
  std::string_view rest = list ? list : "";
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    for (const Flag &f : kFlags)
      if (item == f.name) opts = f.set ? (opts | f.bit) : (opts & ~f.bit);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return opts;
}

// Creates dir and its missing parents (mode 0700): a user's ~/.config may not exist yet.
void MakeDirectories(const std::string &dir) {
  for (std::size_t at = dir.find('/', 1); at != std::string::npos; at = dir.find('/', at + 1))
    mkdir(dir.substr(0, at).c_str(), 0700);
  mkdir(dir.c_str(), 0700);
}

// The state file name must outlive the system (PAPPL keeps the pointer).
std::string g_StateFile;
bool g_Serving = false;

// Where PAPPL's client subcommands look for a server run by root.
std::string RootControlSocket() {
  const char *snap = std::getenv("SNAP_COMMON");
  return (snap ? std::string(snap) : std::string("/run")) + "/" + kAppName + ".sock";
}

std::string StateFolder() {
  size_t slash = g_StateFile.rfind('/');
  return slash == std::string::npos ? "." : g_StateFile.substr(0, slash);
}

// The folder of root's default state file: the service user's.
bool IsOwnStateFolder(const std::string &folder) {
  return folder == std::string("/var/lib/") + kAppName;
}

// The log file: the one asked for; without one PAPPL writes $TMPDIR/pappl<pid>.log, which
// the server may keep but the other subcommands (drivers, devices, ...) must not leave.
const char *LogFile(const char *asked, bool serving) {
  if (asked) return asked;
  return serving ? nullptr : "/dev/null";
}

// Before the system exists: one server per state file, its spool, private new files (the
// TLS key among them).
bool PrepareServer(const std::string &spool, const char *controlSocket) {
  std::string why;
  if (getuid() == 0 && IsOwnStateFolder(StateFolder())) mkdir(StateFolder().c_str(), 0700);
  if (getuid() != 0) MakeDirectories(StateFolder());  // ~/.config on a new account
  if (!HoldInstanceLock(LockFileFor(g_StateFile), &why)) {
    std::fprintf(stderr, "%s: not started: %s.\n", kAppName, why.c_str());
    return false;
  }
  // Root's server binds the control socket the client subcommands use; binding it would
  // take it from the server there.
  for (const std::string &path : {getuid() == 0 ? RootControlSocket() : std::string(),
                                  std::string(controlSocket ? controlSocket : "")}) {
    if (!path.empty() && ControlSocketAnswers(path)) {
      std::fprintf(stderr, "%s: not started: another server answers on %s.\n", kAppName,
                   path.c_str());
      return false;
    }
  }
  umask(077);
  MakeDirectories(spool);
  return true;
}

// Root becomes the service user once the listeners that need root are bound (the control
// socket where the client subcommands look, a port below 1024) and before anything of the
// state file runs.
bool LeaveRoot(pappl_system_t *system, const char *userOption, const std::string &spool) {
  const std::string user = ServerUserFor(userOption);
  if (getuid() != 0 || user == "root") {
    if (getuid() == 0) papplLog(system, PAPPL_LOGLEVEL_WARN, "Running as root (user=root).");
    return true;
  }
  Account account;
  std::string why;
  if (!FindAccount(user, &account)) {
    std::fprintf(stderr,
                 "%s: not started as root: there is no user '%s' to run as (the package "
                 "creates %s; -o user=NAME chooses another).\n",
                 kAppName, user.c_str(), kServiceUser);
    return false;
  }
  papplSystemAddListeners(system, RootControlSocket().c_str());
  const std::string stateDir = StateFolder();
  std::vector<std::string> own = {spool, g_StateFile, LockFileFor(g_StateFile),
                                  UuidFileFor(g_StateFile)};
  account.home = stateDir;  // the TLS key goes to its .cups/ssl
  if (IsOwnStateFolder(stateDir)) own.push_back(stateDir);
  if (!BecomeAccount(user, account, own, &why)) {
    std::fprintf(stderr, "%s: cannot run as %s: %s.\n", kAppName, user.c_str(), why.c_str());
    return false;
  }
  // PAPPL chose the TLS key's folder for root (/etc/cups/ssl, CUPS's own); the user's is
  // under the HOME just set.
  char host[256];
  cupsSetServerCredentials(nullptr, papplSystemGetHostName(system, host, sizeof host), 1);
  papplLog(system, PAPPL_LOGLEVEL_INFO, "Running as user %s.", user.c_str());
  return true;
}

// PAPPL 1.3.1 starts a printer's jobs only when a job arrives or ends: the jobs queued when
// the server last ended start once it runs (in a thread of their own, outside the system
// lock PAPPL holds while it runs its timers).
bool StartQueuedJobs(pappl_system_t *system, void *) {
  std::thread([system] {
    std::vector<pappl_printer_t *> printers;
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t *p, void *data) {
          static_cast<std::vector<pappl_printer_t *> *>(data)->push_back(p);
        },
        &printers);
    for (pappl_printer_t *p : printers) _papplPrinterCheckJobs(p);
  }).detach();
  return false;
}

}  // namespace

void SetServing(bool serving) {
  g_Serving = serving;
}

std::string DefaultSpoolDirectory(unsigned uid, const char *home) {
  if (uid == 0) return std::string("/var/spool/") + kAppName;
  if (home && *home) return std::string(home) + "/.config/" + kAppName + ".d";
  return std::string(papplGetTempDir()) + "/" + kAppName + std::to_string(uid) + ".d";
}

std::string DefaultStateFile(unsigned uid, const char *home, const char *xdgConfig) {
  // Root's server runs as the service user, who owns this folder but not /var/lib.
  if (uid == 0) return std::string("/var/lib/") + kAppName + "/" + kAppName + ".state";
  if (xdgConfig && *xdgConfig) return std::string(xdgConfig) + "/" + kAppName + ".state";
  if (home && *home) return std::string(home) + "/.config/" + kAppName + ".state";
  return std::string(papplGetTempDir()) + "/" + kAppName + std::to_string(uid) + ".state";
}

pappl_system_t *CreateSystem(int numOptions, cups_option_t *options, void *) {
  auto opt = [&](const char *name) { return cupsGetOption(name, numOptions, options); };
  int port = 0;
  if (const char *p = opt("server-port")) {
    char *end = nullptr;
    long v = std::strtol(p, &end, 10);
    if (v < 0 || v > 65535 || *end) {
      std::fprintf(stderr, "%s: Bad 'server-port' value.\n", kAppName);
      return nullptr;
    }
    port = static_cast<int>(v);
  }
  DocumentLimits limits;
  std::string limitError;
  // The options, else the environment (KAVREN_PAGE_TIME_LIMIT, KAVREN_MAX_DOCUMENT_SIZE).
  auto limit = [&](const char *name, const char *env) {
    return opt(name) ? opt(name) : std::getenv(env);
  };
  if (!ParseLimits(limit("page-time-limit", "KAVREN_PAGE_TIME_LIMIT"),
                   limit("max-document-size", "KAVREN_MAX_DOCUMENT_SIZE"), &limits, &limitError)) {
    std::fprintf(stderr, "%s: %s\n", kAppName, limitError.c_str());
    return nullptr;
  }
  SetLimits(limits);
  const char *home = std::getenv("HOME");
  // PAPPL makes the spool folder of every system; only the server's is the real one.
  std::string spool = !g_Serving               ? std::string(papplGetTempDir())
                      : opt("spool-directory") ? opt("spool-directory")
                                               : DefaultSpoolDirectory(getuid(), home);
  g_StateFile = opt("state-file")
                    ? opt("state-file")
                    : DefaultStateFile(getuid(), home, std::getenv("XDG_CONFIG_HOME"));
  // Other subcommands (drivers) make a system too, and must leave no trace.
  if (g_Serving && !PrepareServer(spool, opt("control-socket"))) return nullptr;

  pappl_system_t *system = papplSystemCreate(
      ServerOptions(opt("server-options")), opt("server-name") ? opt("server-name") : kAppName,
      port, "_print,_universal", spool.c_str(), LogFile(opt("log-file"), g_Serving),
      LogLevel(opt("log-level")), opt("auth-service"), false);
  if (!system) return nullptr;
  if (g_Serving) SetDnssdCollisionSystem(system);
  // PAPPL rotates a log file that grows past its size limit; standard error is not a file
  // the server may rotate.
  if (const char *log = opt("log-file"); log && std::strcmp(log, "-") == 0)
    papplSystemSetMaxLogSize(system, 0);
  AddNetworkDeviceSchemes();
  std::vector<std::string> ppds;
  for (const Model &m : Models()) ppds.push_back(Paths().ppdDir + "/" + m.ppd);
  if (!AddVendorOptionStrings(system, ppds))
    papplLog(system, PAPPL_LOGLEVEL_WARN,
             "No model PPD in '%s': the driver's options show as keywords.",
             Paths().ppdDir.c_str());
  if ((ServerOptions(opt("server-options")) & PAPPL_SOPTIONS_WEB_REMOTE) && !opt("auth-service"))
    papplLog(system, PAPPL_LOGLEVEL_WARN,
             "web-remote without auth-service: settings stay limited to this machine.");
  if (const char *group = opt("admin-group")) {
    // PAPPL skips the group check for a group it cannot find: every user would be admin.
    if (!getgrnam(group)) {
      std::fprintf(stderr, "%s: no group '%s' (admin-group).\n", kAppName, group);
      papplSystemDelete(system);
      return nullptr;
    }
    papplSystemSetAdminGroup(system, group);
  }
  if (const char *host = opt("server-hostname")) papplSystemSetHostName(system, host);
  if (!opt("private-server")) papplSystemAddListeners(system, opt("listen-hostname"));
  if (const char *control = opt("control-socket")) papplSystemAddListeners(system, control);
  if (g_Serving && !LeaveRoot(system, opt("user"), spool)) {
    papplSystemDelete(system);
    return nullptr;
  }

  const auto &drivers = DriverList();
  papplSystemSetPrinterDrivers(system, static_cast<int>(drivers.size()),
                               const_cast<pappl_pr_driver_t *>(drivers.data()), AutoAddCallback,
                               nullptr, DriverCallback, nullptr);
  papplSystemSetMIMECallback(system, DetectFormat, nullptr);
  papplSystemAddMIMEFilter(system, "application/pdf", "image/pwg-raster", PrintPdf, nullptr);
  // Found before PAPPL's own JPEG and PNG filters, because they convert to the driver's format.
  papplSystemAddMIMEFilter(system, "image/jpeg", kCupsRasterType, PrintJpeg, nullptr);
  papplSystemAddMIMEFilter(system, "image/png", kCupsRasterType, PrintPng, nullptr);
  papplSystemAddMIMEFilter(system, "text/plain", kCupsRasterType, PrintText, nullptr);
  papplSystemAddMIMEFilter(system, "application/octet-stream", kCupsRasterType, RejectUnknownFormat,
                           nullptr);
  papplSystemSetFooterHTML(system, "Kavren printer application " KPA_VERSION);

  pappl_version_t version{};
  std::snprintf(version.name, sizeof version.name, "%s", kAppName);
  std::snprintf(version.sversion, sizeof version.sversion, "%s", KPA_VERSION);
  std::sscanf(KPA_VERSION, "%hu.%hu.%hu", &version.version[0], &version.version[1],
              &version.version[2]);
  papplSystemSetVersions(system, 1, &version);

  const std::vector<int> requeued =
      g_Serving ? RequeueInterruptedJobsInFile(g_StateFile) : std::vector<int>();
  // The printers the state makes get the UUIDs kept for them.
  if (g_Serving) ServerPrinterUuids().BeginLoad(UuidFileFor(g_StateFile));
  papplSystemLoadState(system, g_StateFile.c_str());
  if (g_Serving && !ServerPrinterUuids().EndLoad())
    papplLog(system, PAPPL_LOGLEVEL_WARN, "Unable to write the printers' UUIDs to '%s'.",
             UuidFileFor(g_StateFile).c_str());
  papplSystemIteratePrinters(
      system, [](pappl_printer_t *p, void *) { ResetUnofferedVendorDefaults(p); }, nullptr);
  for (int id : requeued)
    papplLog(system, PAPPL_LOGLEVEL_INFO,
             "Job %d was printing when the server ended: it prints again from the start.", id);
  // Not while PAPPL aborts a request (upload_gate.h); a save put off is made within a second.
  papplSystemSetSaveCallback(system, SaveStateSafely, g_StateFile.data());
  papplSystemAddTimerCallback(system, 0, 1, RetryStateSave, g_StateFile.data());
  papplSystemAddTimerCallback(system, time(nullptr), 0, StartQueuedJobs, nullptr);
  return system;
}

}  // namespace kpa
