// SPDX-License-Identifier: Apache-2.0
// The PJL job header (identity, duplex, colour mode, resolution, copies, the switch to
// QXPL and the job-start block) and the job trailer.
#ifndef RASTERTOQX_PJL_H
#define RASTERTOQX_PJL_H

#include <cups/raster.h>

#include <cstdint>
#include <string>

#include "job_state.h"

constexpr int IsOneBitEngine = 1;  // the planes have one bit per pixel

constexpr std::size_t kPjlLineMax = 255;  // characters of one header line, CR LF included

// Local date "MM/dd/yyyy" and time "HH:mm:ss".
std::string getDate();
std::string getTime();

// "@PJL SET JOBATTR=KEY:VALUE\r\n" with every control byte of the value replaced by a
// space and the value cut (at a character boundary) so the line keeps within 255 chars.
std::string JobAttrLine(const char *key, const std::string &value);

// Sheet figure MDPXS and page count PCNT of a duplex job.
uint32_t DuplexSheetFigure(int page, const cups_page_header2_t &header);
int DuplexPageCount(int page, int oddPage);

// The whole job header of the job as bytes, for the given host name, date and time.
std::string BuildJobHeader(const Job &job, const cups_page_header2_t &header, uint8_t mode,
                           const char *title, const char *user, const std::string &host,
                           const std::string &date, const std::string &time);

// Writes the job header to the printer stream and tells the keep-alive timer.
void Setup(const Job &job, const cups_page_header2_t &header, uint8_t mode, const char *title,
           const char *user);

// Universal exit, "@PJL EOJ" (or "@PJL EOJ Abort" when cancelled), flush.
void WriteJobTrailer();

#endif
