// SPDX-License-Identifier: Apache-2.0
// The system's state file. PAPPL 1.3.1 saves it while holding the system lock and taking each
// printer's: a job thread that holds a printer and waits for the system (a raster job refused
// busy, an upload that breaks off) then deadlocks against the save. Saving here happens in a
// forked child instead, from a snapshot of the process: the server itself never waits for a
// lock to save; a child that finds a lock held at the fork is killed and the save made again
// (upload_gate.h's retry). The file is written next to its place and renamed over it.
//
// Jobs that were printing when the server last ended are set pending again before PAPPL reads
// the file (PAPPL would show them as printing for ever).
#ifndef PRINTER_APP_STATE_FILE_H
#define PRINTER_APP_STATE_FILE_H

#include <pappl/pappl.h>

#include <string>
#include <vector>

namespace kpa {

// The state file's text with every "Job" line of a processing or stopped job set to pending;
// ids gets their job ids.
std::string RequeueInterruptedJobs(const std::string &text, std::vector<int> *ids);

// Rewrites the file with RequeueInterruptedJobs; returns the requeued job ids.
std::vector<int> RequeueInterruptedJobsInFile(const std::string &path);

// Saves the system's state to path in a child process; false when the child failed or did
// not end within timeoutMs (it is then killed and the file left as it was). A save takes
// milliseconds; the caller (PAPPL's main loop) waits, so the bound is short.
bool SaveStateInChild(pappl_system_t *system, const std::string &path, int timeoutMs = 3000);

}  // namespace kpa

#endif
