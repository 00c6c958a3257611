// SPDX-License-Identifier: Apache-2.0
#include "paths.h"

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kt {

std::string SourceDir() {
  return KT_SOURCE_DIR;
}
std::string BuildDir() {
  return KT_BUILD_DIR;
}
std::string RastertoqxPath() {
  return KT_RASTERTOQX;
}
std::string PpdDir() {
  return BuildDir() + "/ppd";
}
std::string TestColorLibDir() {
  return BuildDir() + "/testcl";
}
std::string ColorLibDir() {
  return BuildDir() + "/lib/kavren";
}
std::string ToolPath(const std::string &name) {
  return BuildDir() + "/tools/" + name;
}

namespace {

// The build tree KT_APP_FILTER_TREE names, checked once; empty when unset.
const std::string &AppFilterTree() {
  static const std::string tree = [] {
    const char *v = std::getenv("KT_APP_FILTER_TREE");
    std::string dir = v ? v : "";
    if (dir.empty()) return dir;
    if (access((dir + "/rastertoqx/rastertoqx").c_str(), X_OK) != 0)
      throw std::runtime_error("KT_APP_FILTER_TREE=" + dir + ": no rastertoqx/rastertoqx there");
    if (!std::filesystem::is_directory(dir + "/lib/kavren"))
      throw std::runtime_error("KT_APP_FILTER_TREE=" + dir + ": no lib/kavren there");
    return dir;
  }();
  return tree;
}

}  // namespace

std::string AppFilterPath() {
  return AppFilterTree().empty() ? RastertoqxPath() : AppFilterTree() + "/rastertoqx/rastertoqx";
}
std::string AppColorLibDir() {
  return AppFilterTree().empty() ? ColorLibDir() : AppFilterTree() + "/lib/kavren";
}

bool IsRoot() {
  return geteuid() == 0;
}

TempDir::TempDir(const std::string &prefix) {
  const char *base = std::getenv("KT_TMPDIR");
  std::string tmpl = std::string(base ? base : "/tmp") + "/" + prefix + ".XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const std::string &path, const std::string &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

std::vector<std::string> ListDir(const std::string &path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto &e : std::filesystem::directory_iterator(path, ec))
    names.push_back(e.path().filename().string());
  return names;
}

}  // namespace kt
