// SPDX-License-Identifier: Apache-2.0
// Job options: parsing the option string, marking it on the PPD, the paper model and
// resolution class, the settings dump and the duplex decision.
#ifndef RASTERTOQX_JOB_OPTIONS_H
#define RASTERTOQX_JOB_OPTIONS_H

#include <cups/cups.h>
#include <cups/ppd.h>

#include <string>

extern int g_NumOptions;  // parsed job options
extern cups_option_t *g_Options;
// The marked "Collate" choice is "True". CUPS's PDF-to-raster stage loses the header's
// Collate field, so the page loop takes collation from the choice as well.
extern bool g_CollateMarked;

constexpr const char *kPMDuplexingOption = "com.apple.print.PrintSettings.PMDuplexing..n.";

// The "Product" attribute of a PPD file; opened is false when the file cannot be opened.
std::string ReadPpdProduct(const char *path, bool *opened);

// Parses the option string, marks defaults and options (fixing conflicts with
// "MediaType" "Covers"), sets pagemodel and dpi ("DrvResolution", or "Resolution" when the
// PPD has no "DrvResolution"). Returns 0, or 1 after its ERROR: line.
int ResolveJobOptions(ppd_file_t *ppd, const char *optionString);

// The settings dump on standard error.
void WriteSettingsDump(ppd_file_t *ppd, const char *jobId, const char *title,
                       const char *optionString);

// Duplex mode from "DrvDuplex" (or, when the PPD has no such option, the standard
// "Duplex"), re-marking the choice. Returns 0, 1 or 2, or -1 after "ERROR: Option
// conflicts exist".
int DecideDuplexMode(ppd_file_t *ppd);

// The DEBUG: line after a failed PPD open: the path and libcups' reason with its line.
void LogPpdOpenFailure(const char *path);

// Opens and closes the queue's PPD (null path or unreadable file: null).
ppd_file_t *OpenPpd(const char *path);
void ClosePpd(ppd_file_t *ppd);

// Releases the parsed option list.
void FreeJobOptions();

#endif
