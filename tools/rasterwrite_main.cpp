// SPDX-License-Identifier: Apache-2.0
// rasterwrite OUT PAGE...: writes a CUPS raster stream with one page per PAGE description
// (see ParsePageSpec); OUT "-" is standard output.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "raster_writer.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: rasterwrite OUT PAGE...\n"
                 "  OUT: file name or - for standard output\n"
                 "  PAGE: e.g. letter,grey,pattern=bars,dpi=600,copies=2,collate=1,media=3\n");
    return 2;
  }
  std::vector<qx::PageSpec> pages;
  for (int i = 2; i < argc; ++i) {
    qx::PageSpec page;
    std::string err;
    if (!qx::ParsePageSpec(argv[i], &page, &err)) {
      std::fprintf(stderr, "rasterwrite: page %d: %s\n", i - 1, err.c_str());
      return 2;
    }
    pages.push_back(page);
  }
  std::string out = argv[1], err;
  bool ok = out == "-" ? qx::WriteRasterFd(STDOUT_FILENO, pages, &err)
                       : qx::WriteRasterFile(out, pages, &err);
  if (!ok) {
    std::fprintf(stderr, "rasterwrite: %s\n", err.c_str());
    return 1;
  }
  return 0;
}
