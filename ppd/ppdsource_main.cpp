// SPDX-License-Identifier: Apache-2.0
// ppdsource DIR: writes DIR/kavren-common.defs and DIR/kavren.drv from the product table.
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "ppd_source.h"

namespace {

bool Write(const std::string &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::cerr << "ppdsource: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::cerr << "usage: ppdsource DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  try {
    return Write(dir + "/kavren-common.defs", ppdsource::CommonDefinitions()) &&
                   Write(dir + "/kavren.drv", ppdsource::DriverInformation())
               ? 0
               : 1;
  } catch (const std::exception &e) {
    std::cerr << "ppdsource: " << e.what() << "\n";
    return 1;
  }
}
