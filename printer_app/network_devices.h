// SPDX-License-Identifier: Apache-2.0
// The network device schemes PAPPL lacks: ipp and ipps (the job sent as one Print-Job of
// application/octet-stream) and lpd (RFC 1179). The printer stream is kept in a temporary
// file while the job runs and sent once the job has been rendered, because an LPD data file
// announces its size first; a failed or canceled job is not sent.
#ifndef PRINTER_APP_NETWORK_DEVICES_H
#define PRINTER_APP_NETWORK_DEVICES_H

#include <pappl/pappl.h>

#include <string>

namespace kpa {

// Registers ipp, ipps and lpd with PAPPL (once per process).
void AddNetworkDeviceSchemes();

// Sends the rendered job of a device of these schemes; true at once for other devices. err
// gets the reason of a failure.
bool SendNetworkJob(pappl_device_t *device, std::string *err);

// The LPD queue of an lpd URI's resource ("/queue", "" -> "lp").
std::string LpdQueue(const std::string &resource);

// The control file of an LPD job: host, user, job name and one binary ("l") data file.
std::string LpdControlFile(const std::string &host, const std::string &user,
                           const std::string &jobName, const std::string &dataFileName);

}  // namespace kpa

#endif
