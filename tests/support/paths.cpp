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
