// SPDX-License-Identifier: Apache-2.0
// Decoding of the printer's status record from its IEEE 1284 device-ID text: the record
// travels base64-encoded as the value of the "STS:" key.
#ifndef STATUS_DEVICE_ID_STATUS_H
#define STATUS_DEVICE_ID_STATUS_H

#include <cstddef>

// Size of the printer's status record in bytes; its layout belongs to the printer.
inline constexpr int kStatusRecordSize = 108;

// Decodes standard (RFC 4648) base64 from text into out, which holds capacity bytes.
// Characters outside the alphabet and "=" are skipped; "====" is appended to the text so
// the last group is always complete. Decoding runs group by group until a group yields
// fewer than 3 bytes. Returns the number of bytes written, or -1 when a group does not fit
// the capacity left (earlier groups stay written) or the working copy cannot be made.
int Base64Decode(const char *text, unsigned char *out, int capacity);

// Finds the first "STS:" (case-sensitive) in the device-ID text and decodes what follows
// into record (kStatusRecordSize bytes). Returns 1 when exactly a full record came out,
// else 0; after a failure the record may hold a prefix of decoded bytes.
int DecodStatusFromDeviceID(const char *text, unsigned char *record);

#endif
