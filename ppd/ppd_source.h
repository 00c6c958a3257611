// SPDX-License-Identifier: Apache-2.0
// The PPD compiler's source files of the shipped PPDs, written from the product table.
#ifndef PPD_PPD_SOURCE_H
#define PPD_PPD_SOURCE_H

#include <string>

namespace ppdsource {

// kavren-common.defs: what every Kavren PPD shares (paper sizes, imageable areas, filter and
// the options of PpdScope::Common). The test fixtures include it too.
std::string CommonDefinitions();

// kavren.drv: the shipped models, each with the options of PpdScope::Model and the presets.
std::string DriverInformation();

}  // namespace ppdsource

#endif
