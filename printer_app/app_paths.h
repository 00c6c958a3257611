// SPDX-License-Identifier: Apache-2.0
// Where the printer application finds the filter, the PPDs, the colour libraries and
// Ghostscript: the build tree's when it runs from the build tree, else the installed ones;
// KAVREN_FILTER, KAVREN_PPD_DIR, KAVREN_LIBDIR and KAVREN_GS in the environment override them.
#ifndef PRINTER_APP_APP_PATHS_H
#define PRINTER_APP_APP_PATHS_H

#include <string>

namespace kpa {

struct AppPaths {
  std::string filter;       // rastertoqx
  std::string ppdDir;       // directory of the model PPDs
  std::string libDir;       // colour libraries, passed to the filter as KAVREN_LIBDIR
  std::string ghostscript;  // gs, for PDF documents
};

// exe is the running program's path; buildDir the build tree it was built in.
AppPaths ResolvePaths(const std::string &exe, const std::string &buildDir);
// The paths for this process (computed once).
const AppPaths &Paths();

}  // namespace kpa

#endif
