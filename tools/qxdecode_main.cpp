// SPDX-License-Identifier: Apache-2.0
// qxdecode [--summary] [--png DIR | -o PREFIX] [--pbm] [FILE]: prints the structure of a printer
// job (from FILE or standard input), decodes its planes and optionally renders the pages.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "qx_decode.h"

namespace {

bool ReadInput(const std::string &name, std::string *data, std::string *err) {
  std::ostringstream ss;
  if (name.empty() || name == "-") {
    ss << std::cin.rdbuf();
  } else {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
      *err = "cannot open " + name + ": " + std::strerror(errno);
      return false;
    }
    ss << in.rdbuf();
  }
  *data = ss.str();
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  qx::DecodeOptions opt;
  std::string err, data;
  if (!qx::ParseDecodeArgs(std::vector<std::string>(argv + 1, argv + argc), &opt, &err)) {
    std::cerr << "qxdecode: " << err << "\n" << qx::kDecodeUsageText;
    return qx::kDecodeUsage;
  }
  if (opt.help) {
    std::cout << qx::kDecodeUsageText;
    return qx::kDecodeOk;
  }
  if (!ReadInput(opt.input, &data, &err)) {
    std::cerr << "qxdecode: " << err << "\n";
    return qx::kDecodeUsage;
  }
  return qx::DecodeJobStream(data, opt, std::cout, std::cerr);
}
