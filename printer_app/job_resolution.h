// SPDX-License-Identifier: Apache-2.0
// The resolution and margins a job prints with. The printers print 600 and 1200 dpi, and
// print-quality chooses between them (draft and normal 600 dpi, high 1200 dpi) unless the job
// names its printer-resolution; PAPPL 1.3 would map normal to the middle of the listed
// resolutions, which for two of them is the second. The job's margins are at least the
// sheet's, so that PAPPL lays images out where the printer prints.
#ifndef PRINTER_APP_JOB_RESOLUTION_H
#define PRINTER_APP_JOB_RESOLUTION_H

#include <pappl/pappl.h>

#include <vector>

namespace kpa {

// The resolutions the printers print (the PPDs' Resolution choices), in the order PAPPL lists
// them, and the default one.
std::vector<int> Resolutions();
int DefaultResolution();

// The resolution of a print-quality (the product table's print-quality rows); the default
// resolution for any other value.
int QualityResolution(ipp_quality_t quality);

// Adjusts the options PAPPL made for a job: the resolution of its print-quality unless
// resolutionGiven (the job's own printer-resolution), margins at least the sheet's, and the
// raster header's resolution, size in pixels and image box with them.
void AdjustJobOptions(pappl_pr_options_t *options, bool resolutionGiven);

}  // namespace kpa

#endif
