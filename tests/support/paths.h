// SPDX-License-Identifier: Apache-2.0
// Locations of the build's programs and fixtures for the tests.
#ifndef TESTS_SUPPORT_PATHS_H
#define TESTS_SUPPORT_PATHS_H

#include <string>
#include <vector>

namespace kt {

std::string SourceDir();        // the source tree
std::string BuildDir();         // the build tree
std::string RastertoqxPath();   // the built filter
std::string PpdDir();           // generated PPDs
std::string TestColorLibDir();  // the test colour library under the five file names
std::string ColorLibDir();      // the stand-in colour library under the five file names
std::string ToolPath(const std::string &name);  // a program built in tools/

bool IsRoot();

// A private temporary directory, removed with its content on destruction.
class TempDir {
 public:
  explicit TempDir(const std::string &prefix = "kt");
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string ReadFile(const std::string &path);
void WriteFile(const std::string &path, const std::string &data);
// Names of the entries of a directory (without . and ..).
std::vector<std::string> ListDir(const std::string &path);

}  // namespace kt

// Skips the current test unless running as root.
#define KT_REQUIRE_ROOT()                                                            \
  do {                                                                               \
    if (!kt::IsRoot()) GTEST_SKIP() << "needs root (namespaces, cupsd or port 161)"; \
  } while (0)

#endif
