// SPDX-License-Identifier: Apache-2.0
#include "agent.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char **environ;

namespace kavren {

std::string AgentProgram() {
  const char *env = std::getenv("KAVREN_STATUS_AGENT");
  return env && *env ? env : KAVREN_STATUS_AGENT_DEFAULT;
}

bool AgentExecutable(const std::string &program) {
  struct stat st;
  return stat(program.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         access(program.c_str(), X_OK) == 0;
}

namespace {
// Per printer index: the agent was found unusable when it was last tried.
std::atomic<bool> g_agentMissing[255];
}  // namespace

bool AgentStateChanged(int index, bool usable) {
  if (index < 0 || index >= 255) return true;
  return g_agentMissing[index].exchange(!usable) == usable;
}

std::string AgentCommandLine(const std::string &program, const std::string &name, int index) {
  return program + " \"" + name + "\" " + std::to_string(index);
}

int RunAgent(const std::string &program, const std::string &name, int index) {
  const bool usable = AgentExecutable(program);
  if (!usable) {
    if (AgentStateChanged(index, false))
      std::fprintf(stderr,
                   "[jobwatch] no status agent for \"%s\": %s is missing or not executable\n",
                   name.c_str(), program.c_str());
    return -1;
  }
  AgentStateChanged(index, true);
  const std::string line = AgentCommandLine(program, name, index);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);

  std::string indexText = std::to_string(index);
  std::string prog = program, queue = name;
  char *argv[] = {prog.data(), queue.data(), indexText.data(), nullptr};
  // jobwatch blocks SIGTERM in all its threads; the agent must not inherit that.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, prog.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    std::fprintf(stderr, "[jobwatch] querystatus() cannot start %s: %s\n", prog.c_str(),
                 std::strerror(rc));
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

}  // namespace kavren
