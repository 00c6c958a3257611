// SPDX-License-Identifier: Apache-2.0
// qxdecode's logic: prints the structure of a printer job, verifies and decodes its planes, and
// renders its pages as PNG (and planes as PBM) files.
#ifndef TOOLS_QX_DECODE_H
#define TOOLS_QX_DECODE_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "qx_stream.h"

namespace qx {

// Exit statuses of qxdecode.
constexpr int kDecodeOk = 0;      // well-formed job, every plane decoded
constexpr int kDecodeBadJob = 1;  // malformed or truncated stream, or a plane that fails
constexpr int kDecodeUsage = 2;   // bad arguments, unreadable input, unwritable output

// The largest page the filter makes: 1008 points at 1200 dpi, the line width rounded up to a
// multiple of 512 pixels. Pages announced larger are refused before any plane is decoded.
constexpr uint32_t kMaxPageWidth = 16896;
constexpr uint32_t kMaxPageLines = 16800;

struct DecodeOptions {
  bool summary = false;  // one line per page instead of the full structure
  std::string pngDir;    // write DIR/page-NNN.png
  std::string prefix;    // or PREFIX-NNN.png
  bool pbm = false;      // also every plane as ...-NNN-<plane>.pbm
  std::string input;     // file name; empty or "-": standard input
  bool help = false;     // --help or -h: print the usage and do nothing else
};

// qxdecode's usage text.
extern const char kDecodeUsageText[];

// Parses qxdecode's arguments (without argv[0]). False with err on bad usage.
bool ParseDecodeArgs(const std::vector<std::string> &args, DecodeOptions *opt, std::string *err);

// Name of the paper code of a page-start block ("Letter", "custom", ...; "?" when unknown).
const char *PaperCodeName(unsigned code);

// Composite of a page's planes: CMYK on white paper (C removes red, M green, Y blue, K all) or
// grey. Fills width x channels bytes of row y; channels is 3 for colour, 1 for grey.
void CompositeRow(const std::vector<Bitmap> &planes, uint32_t y, unsigned char *row);

// Reports on the job in bytes and writes the requested files. Returns an exit status above.
int DecodeJobStream(const std::string &bytes, const DecodeOptions &opt, std::ostream &out,
                    std::ostream &err);

}  // namespace qx

#endif
