// SPDX-License-Identifier: Apache-2.0
// Starting the status agent for one printer.
#ifndef JOBWATCH_AGENT_H
#define JOBWATCH_AGENT_H

#include <string>

namespace kavren {

// The agent program: $KAVREN_STATUS_AGENT when set and non-empty, else the built-in path.
std::string AgentProgram();

// The command line jobwatch prints before a start: PATH "NAME" INDEX, without newline.
std::string AgentCommandLine(const std::string &program, const std::string &name, int index);

// True when program is an executable regular file.
bool AgentExecutable(const std::string &program);

// Whether the agent of printer index, now usable or not, changed from what was last noted;
// the first call for an index counts an unusable agent as a change. Indexes outside
// 0-254 share no state and always count as changed.
bool AgentStateChanged(int index, bool usable);

// Prints the command line, runs program NAME INDEX directly (no shell) with an empty signal
// mask, and waits for it; its exit status is ignored. Returns 0, or -1 when it could not
// start. A missing or non-executable program is not started: that is said once per
// printer on standard error (again only after the agent was usable in between).
int RunAgent(const std::string &program, const std::string &name, int index);

}  // namespace kavren

#endif
