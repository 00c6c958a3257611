// SPDX-License-Identifier: Apache-2.0
// A job whose printer cannot be reached: PAPPL opens the device itself before the job's
// callbacks run; while that fails it stops the printer, retries every 5 seconds and says why
// only in its log, so the job shows "Job printing." and the printer "Stopped". The status
// refresh sees that state (the printer stopped with a job processing) and says what is wrong
// in the job's message, with the printer's offline reason while it lasts.
#ifndef PRINTER_APP_DEVICE_WATCH_H
#define PRINTER_APP_DEVICE_WATCH_H

#include <pappl/pappl.h>

#include <string>

namespace kpa {

// "HOST:PORT" of a network device URI ("[::1]:9100" for an IPv6 address; the scheme's port
// when the URI has none), "" for any other URI.
std::string DeviceAddress(const std::string &deviceUri);

// The job's message while its device does not open: "Unable to connect to the printer at
// HOST:PORT; retrying." (or the device URI for a printer that is not on the network).
std::string DeviceRetryMessage(const std::string &deviceUri);
// True for a message DeviceRetryMessage made, which the job's outcome replaces.
bool IsDeviceRetryMessage(const char *message);

// True while the printer's device does not open for the job it is processing; gives that job
// the retry message when it has none yet. Not for a job's thread.
bool WatchDeviceOpen(pappl_printer_t *printer);

}  // namespace kpa

#endif
