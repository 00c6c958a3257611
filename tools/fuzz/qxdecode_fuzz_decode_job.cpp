// SPDX-License-Identifier: Apache-2.0
// libFuzzer target: qxdecode's job parser, plane decoder and PNG/PBM writer on one input.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "qx_decode.h"

namespace {

std::string g_outDir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  const char *base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/qxdecode-fuzz.XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  g_outDir = tmpl;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char *>(data), size);
  qx::DecodeOptions opt;
  opt.pngDir = g_outDir;
  opt.pbm = true;
  std::ostringstream out, err;
  qx::DecodeJobStream(bytes, opt, out, err);
  opt.summary = true;
  opt.pngDir.clear();
  opt.pbm = false;
  qx::DecodeJobStream(bytes, opt, out, err);
  return 0;
}
