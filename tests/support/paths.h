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

// The filter and colour-library folder that the printer application's jobs run: this tree's,
// or those of the build tree that KT_APP_FILTER_TREE names. The ThreadSanitizer pass names its
// normal tree there, so that the servers it checks do not spend its time in an instrumented
// filter; the filter's own tests keep RastertoqxPath() and ColorLibDir(). Throws when the
// named tree has no filter or no colour libraries.
std::string AppFilterPath();
std::string AppColorLibDir();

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
