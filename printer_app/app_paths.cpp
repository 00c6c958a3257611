// SPDX-License-Identifier: Apache-2.0
#include "app_paths.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace kpa {
namespace {

std::string Env(const char *name, const std::string &fallback) {
  const char *v = std::getenv(name);
  return v && *v ? v : fallback;
}

std::string SelfPath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

}  // namespace

AppPaths ResolvePaths(const std::string &exe, const std::string &buildDir) {
  AppPaths p;
  if (!buildDir.empty() && exe.rfind(buildDir + "/", 0) == 0) {
    p.filter = buildDir + "/rastertoqx/rastertoqx";
    p.ppdDir = buildDir + "/ppd";
    p.libDir = buildDir + "/lib/kavren";
  } else {
    p.filter = KPA_INSTALLED_FILTER;
    p.ppdDir = KPA_INSTALLED_PPDDIR;
    p.libDir = KPA_INSTALLED_LIBDIR;
  }
  p.filter = Env("KAVREN_FILTER", p.filter);
  p.ppdDir = Env("KAVREN_PPD_DIR", p.ppdDir);
  p.libDir = Env("KAVREN_LIBDIR", p.libDir);
  p.ghostscript = Env("KAVREN_GS", "/usr/bin/gs");
  return p;
}

const AppPaths &Paths() {
  static const AppPaths paths = ResolvePaths(SelfPath(), KPA_BUILD_DIR);
  return paths;
}

}  // namespace kpa
