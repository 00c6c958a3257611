// SPDX-License-Identifier: Apache-2.0
#include "log_text.h"

std::string OneLine(const char *text) {
  std::string out = text ? text : "";
  for (char &c : out) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = ' ';
  }
  return out;
}
