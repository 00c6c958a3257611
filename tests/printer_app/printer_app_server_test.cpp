// SPDX-License-Identifier: Apache-2.0
// The server process: started by root it becomes its user before it serves (jobs and filters
// run as that user) and its TLS key is that user's alone; a second server for the same state
// file does not start; subcommands other than server leave no files behind.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app_harness.h"
#include "paths.h"
#include "process.h"

namespace {

// The real, effective, saved and file-system user ids of a process.
std::string Uids(int pid) {
  std::istringstream in(kt::ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("Uid:", 0) == 0) return line.substr(4);
  return "";
}

// Runs the application with its control sockets and temporary files in dir, as the harness
// does for its servers.
kt::ProcessResult RunApp(const kt::TempDir &dir, const std::vector<std::string> &args) {
  kt::ProcessOptions opt;
  opt.argv = {"/usr/bin/timeout", "20", kt::BuildDir() + "/printer_app/kavren-printer-app"};
  opt.argv.insert(opt.argv.end(), args.begin(), args.end());
  opt.inheritEnv = true;
  opt.env = kt::PrivateServerEnvironment(dir.path());
  opt.env["ASAN_OPTIONS"] = "detect_leaks=0";
  return kt::RunProcess(opt);
}

TEST(PrinterAppServer, StartedByRootItPrintsAsItsUser) {
  KT_REQUIRE_ROOT();
  passwd *nobody = getpwnam("nobody");
  ASSERT_NE(nullptr, nobody);
  kt::TempDir dir("kvuser");
  kt::SocketPrinter printer(dir.path());
  kt::PrinterApp app({}, {"user=nobody"});
  ASSERT_TRUE(app.ok()) << app.log();
  // The client subcommands, run by root, still find it; an answered request means it serves,
  // which it does only as its user.
  ASSERT_TRUE(app.AddPrinter("kv", "kavren_tx460w", printer.uri())) << app.log();
  const std::string ids = std::to_string(nobody->pw_uid);
  EXPECT_EQ("\t" + ids + "\t" + ids + "\t" + ids + "\t" + ids, Uids(app.pid()));
  int id = app.Submit("kv", kt::MakePdf(dir.file("a.pdf"), 1, 297, 420),
                      "media=iso_a6_105x148mm print-color-mode=monochrome");
  ASSERT_GT(id, 0);
  EXPECT_EQ(9, app.WaitJob("kv", id).state) << app.log();
  struct stat st {};
  ASSERT_EQ(0, stat((app.dir() + "/state").c_str(), &st));
  EXPECT_EQ(nobody->pw_uid, st.st_uid);
  // SIGTERM, the unit's stop, ends it cleanly.
  kill(app.pid(), SIGTERM);
  for (int i = 0; i < 600 && app.running(); ++i) usleep(50000);
  EXPECT_NE(std::string::npos, app.log().find("the server exited with status 0")) << app.log();
}

// The unit's layout: the control socket in the runtime folder (control-socket=), and where
// root's client subcommands look a link to it.
TEST(PrinterAppServer, ClientSubcommandsReachTheControlSocketThroughALink) {
  KT_REQUIRE_ROOT();
  kt::TempDir run("kvrun"), look("kvlook");
  kt::PrinterApp app({}, {"user=nobody", "control-socket=" + run.file("ctl.sock")});
  ASSERT_TRUE(app.ok()) << app.log();
  ASSERT_EQ(0, symlink(run.file("ctl.sock").c_str(), look.file("kavren-printer-app.sock").c_str()));
  kt::ProcessOptions opt;
  opt.argv = {kt::BuildDir() + "/printer_app/kavren-printer-app",
              "add",
              "-d",
              "kv",
              "-m",
              "kavren_tx460w",
              "-v",
              "socket://127.0.0.1:9"};
  opt.env = {
      {"SNAP_COMMON", look.path()}, {"TMPDIR", look.path()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  kt::ProcessResult r = kt::RunProcess(opt);
  EXPECT_EQ(0, r.status) << r.out << r.err;
  EXPECT_EQ(3, app.PrinterState("kv")) << app.log();
}

TEST(PrinterAppServer, TheTlsKeyIsTheServersUsersAlone) {
  KT_REQUIRE_ROOT();
  passwd *nobody = getpwnam("nobody");
  ASSERT_NE(nullptr, nobody);
  kt::PrinterApp app({}, {"user=nobody", "server-options="});
  ASSERT_TRUE(app.ok()) << app.log();
  // The first TLS connection makes the self-signed key.
  kt::ProcessOptions curl;
  curl.argv = {"/usr/bin/curl", "-sk", "-o", "/dev/null",
               "https://localhost:" + std::to_string(app.port()) + "/"};
  kt::RunProcess(curl);
  std::vector<std::string> keys;
  for (const std::string &f : kt::ListDir(app.dir() + "/.cups/ssl"))
    if (f.size() > 4 && f.substr(f.size() - 4) == ".key") keys.push_back(f);
  ASSERT_EQ(1u, keys.size()) << app.log();
  struct stat st {};
  ASSERT_EQ(0, stat((app.dir() + "/.cups/ssl/" + keys[0]).c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ(nobody->pw_uid, st.st_uid);
}

TEST(PrinterAppServer, RootWithoutItsUserDoesNotServe) {
  KT_REQUIRE_ROOT();
  kt::TempDir dir("kvnouser");
  kt::ProcessResult r =
      RunApp(dir, {"server", "-o", "user=kavren-no-such-user", "-o", "listen-hostname=localhost",
                   "-o", "server-port=0", "-o", "state-file=" + dir.file("state"), "-o",
                   "spool-directory=" + dir.file("spool")});
  EXPECT_EQ(1, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.err.find("no user 'kavren-no-such-user'")) << r.err;
}

TEST(PrinterAppServer, AnAdminGroupThatDoesNotExistStopsTheServer) {
  kt::TempDir dir("kvgroup");
  kt::ProcessResult r = RunApp(
      dir, {"server", "-o", "admin-group=kavren-no-such-group", "-o", "auth-service=login", "-o",
            "listen-hostname=localhost", "-o", "user=root", "-o", "state-file=" + dir.file("state"),
            "-o", "spool-directory=" + dir.file("spool")});
  EXPECT_EQ(1, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.err.find("no group 'kavren-no-such-group'")) << r.err;
}

TEST(PrinterAppServer, ASecondServerForTheSameStateDoesNotStart) {
  kt::PrinterApp app;
  ASSERT_TRUE(app.ok()) << app.log();
  kt::TempDir other("kvsecond");
  kt::ProcessResult r =
      RunApp(other, {"server", "-o", "listen-hostname=localhost", "-o",
                     "server-port=" + std::to_string(kt::FreePort()), "-o",
                     "state-file=" + app.dir() + "/state", "-o",
                     "spool-directory=" + app.dir() + "/spool2", "-o", "user=root"});
  EXPECT_EQ(1, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.err.find("another server is running")) << r.err;
  // The first server keeps its control socket.
  EXPECT_EQ(0, app.Run({"printers"}).status) << app.log();
}

TEST(PrinterAppServer, ASecondRootServerDoesNotTakeTheControlSocket) {
  KT_REQUIRE_ROOT();
  kt::PrinterApp app;
  ASSERT_TRUE(app.ok()) << app.log();
  ASSERT_TRUE(app.AddPrinter("first", "kavren_tx460w", "socket://127.0.0.1:9"));
  // Another state file, the same control socket (root's, in SNAP_COMMON).
  kt::TempDir other("kvother");
  kt::ProcessOptions opt;
  opt.argv = {"/usr/bin/timeout",
              "20",
              kt::BuildDir() + "/printer_app/kavren-printer-app",
              "server",
              "-o",
              "listen-hostname=localhost",
              "-o",
              "server-port=" + std::to_string(kt::FreePort()),
              "-o",
              "state-file=" + other.file("state"),
              "-o",
              "spool-directory=" + other.file("spool"),
              "-o",
              "user=root"};
  opt.env = {
      {"SNAP_COMMON", app.dir()}, {"TMPDIR", other.path()}, {"ASAN_OPTIONS", "detect_leaks=0"}};
  kt::ProcessResult r = kt::RunProcess(opt);
  EXPECT_EQ(1, r.status) << r.out << r.err;
  EXPECT_NE(std::string::npos, r.err.find("another server answers")) << r.err;
  kt::PrinterApp::Result printers = app.Run({"printers"});
  EXPECT_NE(std::string::npos, printers.out.find("first")) << printers.out << printers.err;
}

TEST(PrinterAppServer, DriversSubcommandMakesNoFiles) {
  kt::TempDir dir("kvdrivers"), tmp("kvdrvtmp");
  kt::ProcessResult r = RunApp(tmp, {"drivers", "-o", "spool-directory=" + dir.file("spool"), "-o",
                                     "state-file=" + dir.file("state")});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("kavren_tx460w"));
  EXPECT_TRUE(kt::ListDir(dir.path()).empty());
  // Nor a log of PAPPL's in the temporary folder (its default without a log file).
  const std::vector<std::string> left = kt::ListDir(tmp.path());
  EXPECT_TRUE(left.empty()) << left.front();
}

}  // namespace
