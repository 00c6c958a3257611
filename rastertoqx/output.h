// SPDX-License-Identifier: Apache-2.0
// The printer stream on standard output: a buffer of our own over descriptor 1, so that
// every write error is seen. Flushed after each end-page block and at the job end.
#ifndef RASTERTOQX_OUTPUT_H
#define RASTERTOQX_OUTPUT_H

#include <cstddef>
#include <string>

// Starts the printer stream of a job: nothing pending, no failure seen.
void StartPrinterStream();
// Appends bytes to the output buffer (writing it out when full); dropped once the output
// has failed.
void OutWrite(const void *data, std::size_t len);
void OutText(const std::string &text);
// Writes out the buffer. Retries on EINTR and EAGAIN (waiting until the descriptor is
// writable); any other error writes an ERROR: line, once, and makes this and every later
// flush return false.
bool OutFlush();
// True once a write of the printer stream failed; the job then ends with status 1.
bool OutputFailed();

#endif
