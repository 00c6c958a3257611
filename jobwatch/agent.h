// Starting the status agent for one printer.
#ifndef JOBWATCH_AGENT_H
#define JOBWATCH_AGENT_H

#include <string>

namespace kavren {

// The agent program: $KAVREN_STATUS_AGENT when set and non-empty, else the built-in path.
std::string AgentProgram();

// The command line jobwatch prints before a start: PATH "NAME" INDEX, without newline.
std::string AgentCommandLine(const std::string &program, const std::string &name, int index);

// Prints the command line, runs program NAME INDEX directly (no shell) with an empty signal
// mask, and waits for it; its exit status is ignored. Returns 0, or -1 when it could not start.
int RunAgent(const std::string &program, const std::string &name, int index);

}  // namespace kavren

#endif
