// SPDX-License-Identifier: Apache-2.0
// Status pre-check run before each colour page: reads the printer's device ID over the
// route that DEVICE_URI and SOFTWARE call for and decodes its status record. The job's
// output never depends on the result.
#ifndef STATUS_PRECHECK_H
#define STATUS_PRECHECK_H

#include <cstddef>

#include "device_id_status.h"

// The printer's last decoded status record; zeroed at filter start, read by nothing else.
extern unsigned char g_StatusRecord[kStatusRecordSize];

// Size of the host buffer: host parts of 256 characters or more are not queried.
inline constexpr std::size_t kHostBufferSize = 256;
// Largest device ID asked of the backend over the side channel.
inline constexpr int kSideChannelDeviceIdMax = 2048;

// Runs the pre-check of the simplex (duplexLoop false) or duplex page loop for a page.
void StatusPreCheck(bool colourPage, bool duplexLoop);

// Clears the device-ID buffer and the status record (filter start).
void ClearStatusBuffers();

// Copies the host part of uri into host (kHostBufferSize bytes) and returns 0; returns
// non-zero and leaves host unchanged when the URI has no host or it does not fit.
int GetIPFromURI(const char *uri, char *host);

// True when SOFTWARE names a CUPS newer than 1.2 (the backend answers side-channel requests).
bool IsNewCups(const char *software);

// Asks the backend for the device ID over the side channel and decodes the status record
// from a non-empty answer; returns 1 when a full record was decoded.
int SideChannelReadStatus();

#endif
