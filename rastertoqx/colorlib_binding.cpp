// SPDX-License-Identifier: Apache-2.0
#include "colorlib_binding.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

#include "product/models.h"

void *m_hVXRCMS = nullptr;
InitVXRCMS_t pfInitVXRCMS = nullptr;
StartAdjustJob_t pfStartAdjustJob = nullptr;
CreateVXRCMS_t pfCreateVXRCMS = nullptr;
UpdateScreenThread_t pfUpdateScreenThread = nullptr;
UpdateScreenTonerTRC_t pfUpdateScreenTonerTRC = nullptr;
VXRCMS_t pfVXRCMS = nullptr;
EndVXRCMS_t pfEndVXRCMS = nullptr;
StartColorAdjust_t pfStartColorAdjust = nullptr;
UpdateScreenTRC_t pfUpdateScreenTRC = nullptr;

namespace {

std::string g_loadedPrefix;   // colour-table prefix of the loaded library
std::string g_productPrefix;  // storage for ColorTablePrefixForProduct

// "DIR/KRTBL5Zcl.so" -> "DIR/KRTBL5Z"
std::string PrefixOf(const std::string &path) {
  const std::string tail = "cl.so";
  if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
    return path.substr(0, path.size() - tail.size());
  return path;
}

void ClearEntryPoints() {
  pfInitVXRCMS = nullptr;
  pfStartAdjustJob = nullptr;
  pfCreateVXRCMS = nullptr;
  pfUpdateScreenThread = nullptr;
  pfUpdateScreenTonerTRC = nullptr;
  pfVXRCMS = nullptr;
  pfEndVXRCMS = nullptr;
  pfStartColorAdjust = nullptr;
  pfUpdateScreenTRC = nullptr;
}

// "Unable to load the colour library PATH: REASON"; the loader's messages often start with
// the path already, which is then not repeated.
std::string LoadFailure(const std::string &path, const char *reason) {
  std::string why = reason ? reason : "unknown error";
  const std::string lead = path + ": ";
  if (why.compare(0, lead.size(), lead) == 0) why.erase(0, lead.size());
  return "Unable to load the colour library " + path + ": " + why;
}

template <typename T>
bool Bind(void *handle, const char *name, T *out, std::string *err) {
  dlerror();
  void *sym = dlsym(handle, name);
  if (!sym) {
    const char *e = dlerror();
    *err = e ? e : std::string("missing entry point ") + name;
    return false;
  }
  *out = reinterpret_cast<T>(sym);
  return true;
}

}  // namespace

const char *ColorLibraryFileForProduct(const char *product) {
  if (!product) return nullptr;
  const product::Model *model = product::FindModelByProduct(product);
  return model ? model->colorLibrary : nullptr;
}

std::string ColorLibraryDir() {
  const char *env = std::getenv("KAVREN_LIBDIR");
  return env && *env ? env : KAVREN_LIBDIR_DEFAULT;
}

const char *ColorTablePrefix() {
  return m_hVXRCMS ? g_loadedPrefix.c_str() : nullptr;
}

const char *ColorTablePrefixForProduct(const char *product) {
  const char *file = ColorLibraryFileForProduct(product);
  if (!file) return nullptr;
  g_productPrefix = PrefixOf(ColorLibraryDir() + "/" + file);
  return g_productPrefix.c_str();
}

void UnloadColorLibrary() {
  if (m_hVXRCMS) dlclose(m_hVXRCMS);
  m_hVXRCMS = nullptr;
  g_loadedPrefix.clear();
  ClearEntryPoints();
}

bool LoadColorLibrary(const char *product, std::string *err) {
  UnloadColorLibrary();
  const char *file = ColorLibraryFileForProduct(product);
  if (!file) {
    *err = std::string("No colour library for the printer model ") +
           (product ? product : "(none)") + " of the PPD";
    return false;
  }
  std::string path = ColorLibraryDir() + "/" + file;
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    *err = LoadFailure(path, dlerror());
    return false;
  }
  bool ok = Bind(handle, "InitVXRCMS", &pfInitVXRCMS, err) &&
            Bind(handle, "StartAdjustJob", &pfStartAdjustJob, err) &&
            Bind(handle, "CreateVXRCMS", &pfCreateVXRCMS, err) &&
            Bind(handle, "UpdateScreenThread", &pfUpdateScreenThread, err) &&
            Bind(handle, "UpdateScreenTonerTRC", &pfUpdateScreenTonerTRC, err) &&
            Bind(handle, "VXRCMS", &pfVXRCMS, err) &&
            Bind(handle, "EndVXRCMS", &pfEndVXRCMS, err) &&
            Bind(handle, "StartColorAdjust", &pfStartColorAdjust, err) &&
            Bind(handle, "UpdateScreenTRC", &pfUpdateScreenTRC, err);
  if (!ok) {
    *err = LoadFailure(path, err->c_str());
    dlclose(handle);
    ClearEntryPoints();
    return false;
  }
  m_hVXRCMS = handle;
  g_loadedPrefix = PrefixOf(path);
  return true;
}
