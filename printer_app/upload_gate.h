// SPDX-License-Identifier: Apache-2.0
// Request bodies as PAPPL 1.3 reads them, and what the application does about it.
//
// PAPPL takes the end of a connection for the end of a document (an upload cut midway became
// a job with half a document) and spools documents of any size. The executable therefore
// wraps libcups's httpRead2, which PAPPL reads bodies with (upload_guard.cpp): a body cut short
// or beyond the document size limit is a read error, so PAPPL removes what it spooled and
// aborts the request.
//
// PAPPL's abort of a request takes the printer's, the job's and then the system's lock, while
// its state saving takes the system's and then the printer's: a read error (also a client
// that resets its connection midway) while the state is saved deadlocks the server. The abort
// holds the gate here from the failed read until its locks are released, and the state is
// saved only while no abort holds it.
#ifndef PRINTER_APP_UPLOAD_GATE_H
#define PRINTER_APP_UPLOAD_GATE_H

#include <pappl/pappl.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace kpa {

// One request body's reading on one connection.
struct BodyReading {
  const void *http = nullptr;  // the connection
  uint64_t bytes = 0;          // body bytes read so far
  bool tooLarge = false;       // the body went beyond the limit
  bool aborting = false;       // a read failed: this thread holds the abort gate
};

// What a read of n bytes (libcups's result) with remaining bytes still declared for the body
// returns: n, or -1 when the body ended before its declared length or went beyond maxBytes.
ssize_t GuardBodyRead(BodyReading *reading, ssize_t n, size_t remaining, uint64_t maxBytes);

// The gate between PAPPL's aborts of requests and its state saving; leaving it asks for a
// save (which removes the aborted job's attribute file from the spool).
void EnterAbort();
void LeaveAbort();

// The save callback: saves the state to the file named by data unless an abort holds the
// gate for more than a moment; then the save is made by RetryStateSave, a timer callback.
bool SaveStateSafely(pappl_system_t *system, void *data);
bool RetryStateSave(pappl_system_t *system, void *data);

}  // namespace kpa

#endif
