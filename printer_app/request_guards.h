// SPDX-License-Identifier: Apache-2.0
// Checks made before PAPPL handles a request or starts a job, for what PAPPL 1.3.1 would
// otherwise mishandle: a job released before its document arrived (the server ended), a
// raster job that finds the printer busy (its refusal locks printer, job and system in an
// order that deadlocks against the state save), vendor values outside their -supported
// values (they went into the state file as they came), the DNS-SD device listing without
// avahi (an assertion ended the process). Each returns true when it answered or handled the
// case itself.
#ifndef PRINTER_APP_REQUEST_GUARDS_H
#define PRINTER_APP_REQUEST_GUARDS_H

#include <pappl/pappl.h>

#include <string>

namespace kpa {

// The request checks below that answer an IPP request before PAPPL: true when one answered.
bool AnsweredBeforePappl(pappl_client_t *client);

// Release-Job, or Hold-Job with job-hold-until no-hold, of a held job without a document:
// refused with client-error-not-possible.
bool RefuseReleaseWithoutDocument(pappl_client_t *client);

// Print-Job, Create-Job, Validate-Job whose vendor job attributes are not supported values:
// refused with client-error-attributes-or-values-not-supported, the attributes listed.
bool RefuseUnsupportedVendorValues(pappl_client_t *client);

// A PWG or Apple raster document (PAPPL streams those) for a printer already printing a job:
// refused with server-error-busy, the job cancelled with that message.
bool RefuseBusyRaster(pappl_client_t *client, pappl_job_t *job);

// A job thread started for a job without a document (PAPPL released a job held until a
// later time at once): the job is held until released, and the printer's next job starts.
bool HoldJobWithoutDocument(pappl_job_t *job);

// The name of the first vendor default that is not a supported value, "" when all are.
std::string UnsupportedVendorDefault(int numVendor, cups_option_t *vendor);

// True when avahi-daemon answers on the system bus (PAPPL's DNS-SD listing needs it).
bool AvahiRunning();

}  // namespace kpa

#endif
