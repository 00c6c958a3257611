// SPDX-License-Identifier: Apache-2.0
// Binding of the model's colour library, loaded once per job from the PPD's "Product".
#ifndef RASTERTOQX_COLORLIB_BINDING_H
#define RASTERTOQX_COLORLIB_BINDING_H

#include <string>

#include "vxrcms_abi.h"

extern void *m_hVXRCMS;  // dlopen handle, null when no library is loaded
extern InitVXRCMS_t pfInitVXRCMS;
extern StartAdjustJob_t pfStartAdjustJob;
extern CreateVXRCMS_t pfCreateVXRCMS;
extern UpdateScreenThread_t pfUpdateScreenThread;
extern UpdateScreenTonerTRC_t pfUpdateScreenTonerTRC;
extern VXRCMS_t pfVXRCMS;
extern EndVXRCMS_t pfEndVXRCMS;
extern StartColorAdjust_t pfStartColorAdjust;
extern UpdateScreenTRC_t pfUpdateScreenTRC;

// File name of the colour library for a PPD "Product" value, or null when unsupported.
const char *ColorLibraryFileForProduct(const char *product);
// Directory of the colour libraries: $KAVREN_LIBDIR, else the build-time default.
std::string ColorLibraryDir();
// Colour-table prefix of the loaded library (its path less "cl.so"), or null.
const char *ColorTablePrefix();
// Colour-table prefix for a product, or null when the product is not in the table.
const char *ColorTablePrefixForProduct(const char *product);

// Loads the library for the product and binds the nine entry points. On failure nothing
// stays loaded and err holds the loader's message or the reason.
bool LoadColorLibrary(const char *product, std::string *err);
void UnloadColorLibrary();

#endif
