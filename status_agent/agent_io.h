// SPDX-License-Identifier: Apache-2.0
// What krStatusAgent does outside its own process: the queue's device URI from CUPS, its
// record in the status store, and the three named semaphores of its printer index.
#ifndef STATUS_AGENT_AGENT_IO_H
#define STATUS_AGENT_AGENT_IO_H

#include <semaphore.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "agent_logic.h"

namespace kavren::agent {

// The device URI of CUPS queue name; nothing when CUPS knows no such queue or gives no URI.
std::optional<std::string> DeviceUriOfQueue(const std::string &name);

// The community stored in agent record index (see CommunityOf); nothing when the agent table
// cannot be attached.
std::optional<std::string> StoredCommunity(int index);
// Writes the four toner bytes of agent record index and nothing else; false when the agent
// table cannot be attached.
bool WriteTonerBytes(int index, const TonerBytes &bytes);
// RfTimer of the printer table; nothing when it cannot be attached.
std::optional<std::int32_t> StoredRfTimer();

// The semaphores "SEM_STATUS_" + n + newline, "SEM_SETTING_" + n + newline and "SEM_BUSY_" + n
// + newline, created (mode 0666) when missing, closed (never removed) on destruction, so a post
// made while no agent runs is served by the next one.
class AgentSemaphores {
 public:
  explicit AgentSemaphores(int index);
  ~AgentSemaphores();
  AgentSemaphores(const AgentSemaphores &) = delete;
  AgentSemaphores &operator=(const AgentSemaphores &) = delete;

  // "" when all three are open, else what failed.
  const std::string &error() const { return error_; }
  // Takes every pending post; true when there was one.
  bool Drain();
  // Waits until one of them is posted or until deadline; true for a post (all drained).
  bool WaitForPost(std::chrono::steady_clock::time_point deadline);

 private:
  sem_t *sems_[3] = {SEM_FAILED, SEM_FAILED, SEM_FAILED};
  std::string error_;
};

}  // namespace kavren::agent

#endif
