// SPDX-License-Identifier: Apache-2.0
// Job options: parsing the option string, marking it on the PPD, the paper model and
// resolution class, the settings dump and the duplex decision.
#ifndef RASTERTOQX_JOB_OPTIONS_H
#define RASTERTOQX_JOB_OPTIONS_H

#include <cups/cups.h>
#include <cups/ppd.h>

#include <string>

#include "exit_status.h"
#include "job_state.h"

constexpr const char *kPMDuplexingOption = "com.apple.print.PrintSettings.PMDuplexing..n.";

// The "Product" attribute of a PPD file; opened is false when the file cannot be opened.
std::string ReadPpdProduct(const char *path, bool *opened);

// Parses the option string, marks defaults and options on the job's PPD (fixing conflicts
// with the media type product::kConflictMediaType), sets the job's pagemodel, dpi ("DrvResolution",
// or "Resolution" when the PPD has no "DrvResolution") and collation choice.
ExitStatus ResolveJobOptions(Job &job, const char *optionString);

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
