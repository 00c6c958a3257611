// SPDX-License-Identifier: Apache-2.0
// The document path's pure parts: what is taken as a PDF, Ghostscript's sandbox (with the real
// Ghostscript), its error lines, raster header bounds, image headers as libjpeg and libpng
// read them, and the document limits' options.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "document_fixtures.h"
#include "document_limits.h"
#include "ghostscript.h"
#include "image_documents.h"
#include "job_options.h"
#include "paths.h"
#include "process.h"
#include "raster_documents.h"

namespace {

// Each case gives the first bytes of a document and the answer expected from PdfHeaderOffset. A
// leading %! outranks a later %PDF-, while other text before the header only shifts the offset.
TEST(PrinterAppDocuments, OnlyPdfsAreTakenAsPdf) {
  constexpr size_t npos = std::string_view::npos;
  // Exactly as many spaces as the window is long, so the header in that case begins at the first
  // offset outside it.
  const std::string junk(kpa::kPdfHeaderWindow, ' ');
  struct Case {
    std::string head;
    // Where "%PDF-" begins, or npos when the bytes are not taken as a PDF. "HTTP junk\r\n" is 9 +
    // 2 bytes, so its header is at 11.
    size_t offset;
  } cases[] = {
      {"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", 0},
      {"\xef\xbb\xbf%PDF-1.4\n", 3},         // a byte-order mark before the header
      {"HTTP junk\r\n%PDF-1.4\n", 11},       // a few bytes before it
      {"%!PS-Adobe-3.0\n%PDF-1.4\n", npos},  // PostScript that mentions %PDF-
      {"%!\n(probe) (w) file\n", npos},      // PostScript
      {"{} loop %PDF-", 8},                  // no %! : Ghostscript too reads a PDF
      {junk + "%PDF-1.4\n", npos},           // header beyond the first 1024 bytes
      {"%PDF1.4\n", npos},
      {"", npos},
  };
  for (const Case &c : cases)
    EXPECT_EQ(c.offset, kpa::PdfHeaderOffset(c.head)) << c.head.substr(0, 30);
}

// Text counts as text/plain only when it is valid UTF-8 without control characters such as NUL or
// escape. A sequence cut off by the end of the data is still accepted, but a stray Latin-1 byte is
// not.
TEST(PrinterAppDocuments, OctetStreamsAreSniffed) {
  struct Case {
    std::string head;
    const char *format;  // nullptr: unknown
  } cases[] = {
      {"plain text\n\tindented\r\n\f", "text/plain"},
      {"gr\xc3\xbc\xc3\x9f", "text/plain"},
      {"cut at the end \xe2\x82", "text/plain"},  // a UTF-8 sequence cut by the header window
      {"Latin-1 gr\xfc\xdf", nullptr},
      {std::string("binary\0data", 11), nullptr},
      {"escape \x1b[1m", nullptr},
      {"RaS2 raster", "application/vnd.cups-raster"},
      {"RaS2PwgR", nullptr},  // PWG raster is PAPPL's
      {"", nullptr},
  };
  for (const Case &c : cases) {
    // The length goes along with the pointer because a head may contain NUL, as in the 11-byte
    // "binary\0data" case.
    const char *f = kpa::SniffDocumentFormat(reinterpret_cast<const unsigned char *>(c.head.data()),
                                             c.head.size());
    // EXPECT_STREQ compares the characters, not the pointers, and takes nullptr as equal only to
    // nullptr, so an unknown format cannot pass as an empty name.
    EXPECT_STREQ(c.format, f) << c.head;
  }
}

// The expected reason is a single line without its leading asterisks and spaces; the lines that
// follow it are dropped. INFO and DEBUG lines are no reason, so output made of them alone gives an
// empty string.
TEST(PrinterAppDocuments, GhostscriptsErrorLineIsTheReason) {
  struct Case {
    const char *stderrText;
    const char *reason;
  } cases[] = {
      {"INFO: Start rendering...\nINFO: Processing page 1...\n   **** Error: Couldn't "
       "initialise file.\n               Output may be incorrect.\nINFO: Rendering completed\n",
       "Error: Couldn't initialise file."},
      {"Error: /undefined in foo\nOperand stack:\n", "Error: /undefined in foo"},
      {"INFO: Start rendering...\nUnrecoverable error, exit code 1\nINFO: done\n",
       "Unrecoverable error, exit code 1"},
      {"INFO: Start rendering...\nDEBUG: x\n", ""},
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(c.reason, kpa::GhostscriptReason(c.stderrText));
}

// The sandbox itself, with the real Ghostscript: a PostScript program (which the server no
// longer hands to it) can neither write nor read outside the job's private folder.
TEST(PrinterAppDocuments, GhostscriptWritesOnlyInTheJobsPrivateFolder) {
  kt::TempDir dir("kvgs");
  kt::WriteFile(dir.file("secret.txt"), "secret\n");
  // The probe's files in dir lie outside priv.path(), so they stand for the rest of the system;
  // only the scratch file is inside.
  kpa::PrivateDir priv(dir.path());
  ASSERT_TRUE(priv.ok());
  // System temporary folder and the server's own temporary folder, read and written.
  const std::string tmpTarget =
      std::string(P_tmpdir) + "/kavren-gs-sandbox-" + std::to_string(getpid());
  // "try" runs a procedure under "stopped", which leaves true after an error, and prints one word
  // per attempt. The order is fixed by the check below: system temporary folder, "written",
  // "secret.txt", then the private folder's scratch file.
  const std::string ps =
      "%!PS\n"
      "/try { { exec } stopped { (refused) } { (allowed) } ifelse = } def\n"
      "{ (" +
      tmpTarget +
      ") (w) file closefile } try\n"
      "{ (" +
      dir.file("written") +
      ") (w) file closefile } try\n"
      "{ (" +
      dir.file("secret.txt") +
      ") (r) file closefile } try\n"
      "{ (" +
      priv.path() + "/scratch) (w) file closefile } try\n";
  kt::WriteFile(dir.file("probe.ps"), ps);
  std::vector<std::string> args =
      kpa::GhostscriptArgs("/usr/bin/gs", dir.file("probe.ps"), 100, 100, 72, true);
  kt::ProcessOptions opt;
  opt.argv = args;
  for (const std::string &e : kpa::GhostscriptEnvironment(priv.path())) {
    // Entries have the form NAME=value. Splitting at the first equals sign keeps any further ones
    // in the value.
    size_t eq = e.find('=');
    opt.env[e.substr(0, eq)] = e.substr(eq + 1);
  }
  kt::ProcessResult r = kt::RunProcess(opt);
  // Removed before the checks, so that a write that did get through leaves nothing behind. A
  // missing file is no error here.
  std::filesystem::remove(tmpTarget);
  // -sstdout=%stderr: the program's output is on standard error.
  EXPECT_NE(std::string::npos, r.err.find("refused\nrefused\nrefused\nallowed\n")) << r.err;
  // Looks at the disk itself, independently of what the program printed.
  EXPECT_FALSE(std::filesystem::exists(dir.file("written")));
}

// The refused cases are close to valid ones. At 8 bits, 2^29+1 pixels make 2^32+8 bits, which
// wraps to 8 bits, or the 1 byte claimed. 100000 x 30000 is 3,000,000,000 bytes, above 2^31. 100
// RGB pixels need 300 bytes, not 299.
TEST(PrinterAppDocuments, RasterHeadersWithinBounds) {
  struct Case {
    const char *name;
    unsigned width, height, bitsPerPixel, bytesPerLine;
    bool sane;
  } cases[] = {
      {"A4 at 600 dpi RGB", 4960, 7016, 24, 4960 * 3, true},
      {"grey", 100, 100, 8, 100, true},
      {"2^29+1 pixels, 1 byte (the 32-bit product wraps)", (1u << 29) + 1, 1, 8, 1, false},
      {"line beyond the bound", 400000, 1, 24, 1200000, false},
      {"page beyond 2 GiB", 100000, 30000, 8, 100000, false},
      {"short line", 100, 100, 24, 299, false},
      {"1 bit", 100, 100, 1, 13, false},
      {"no lines", 100, 0, 8, 100, false},
  };
  for (const Case &c : cases) {
    cups_page_header2_t h = kt::GreyHeader(c.width, c.height, 595, 842);
    // The grey header is filled in first; these two fields then replace its own depth and line
    // length with those of the case.
    h.cupsBitsPerPixel = c.bitsPerPixel;
    h.cupsBytesPerLine = c.bytesPerLine;
    EXPECT_EQ(c.sane, kpa::PageHeaderSane(h)) << c.name;
  }
}

TEST(PrinterAppDocuments, RelayBandsCoverThePageInWholeLines) {
  // Letter at 600 dpi RGB, one 1 MiB line, a one-byte line, and a page shorter than a band.
  struct Case {
    unsigned bytesPerLine, height;
  } cases[] = {{5100 * 3, 6600}, {kpa::kMaxLineBytes, 5}, {1, 3000000}, {15300, 7}};
  for (const Case &c : cases) {
    unsigned covered = 0;
    while (covered < c.height) {
      const unsigned left = c.height - covered;
      const unsigned lines = kpa::RelayBandLines(c.bytesPerLine, left);
      // These two must stop the test: a band of no lines would loop forever, and one longer than
      // what is left would make the unsigned remainder wrap on the next round.
      ASSERT_GE(lines, 1u) << c.bytesPerLine;
      ASSERT_LE(lines, left) << c.bytesPerLine;
      // Widened before multiplying, so that a wrong, very large line count cannot wrap to a small
      // byte count.
      const uint64_t bytes = static_cast<uint64_t>(lines) * c.bytesPerLine;
      // A line longer than the band size still has to travel whole, so the limit is the larger of
      // the two.
      EXPECT_LE(bytes, std::max<uint64_t>(kpa::kRelayBandBytes, c.bytesPerLine)) << c.bytesPerLine;
      // As large as allowed: one more line would pass the band size or the page's end.
      if (lines < left) {
        EXPECT_GT(bytes + c.bytesPerLine, kpa::kRelayBandBytes) << c.bytesPerLine;
      }
      covered += lines;
    }
    EXPECT_EQ(c.height, covered) << c.bytesPerLine;
  }
  // 68 x 15300 is 1,040,400 bytes; a 69th line would make 1,055,700, more than 1,048,576.
  EXPECT_EQ(68u, kpa::RelayBandLines(15300, 6600));  // 1 MiB of Letter lines
  EXPECT_EQ(7u, kpa::RelayBandLines(15300, 7));
}

TEST(PrinterAppDocuments, ExtremeSizesMatchNoMedia) {
  // Values at the ends of int, where adding a tolerance or taking a difference could overflow.
  for (int v : {INT_MIN, INT_MIN + 1, -1, 0, INT_MAX - 50, INT_MAX}) {
    EXPECT_EQ(nullptr, kpa::FindMediaSize(v, v)) << v;
    EXPECT_EQ("", kpa::PageSizeChoice(v, v)) << v;
  }
  // Sizes are in hundredths of a millimetre: 21000 x 29700 is 210 x 297 mm.
  EXPECT_STREQ("A4", kpa::FindMediaSize(21000, 29700)->pageSize);
}

TEST(PrinterAppDocuments, PageRangesForGhostscript) {
  // Keeps only the two page options, in the order given, so the expectations do not depend on
  // Ghostscript's other arguments.
  auto args = [](unsigned first, unsigned last) {
    std::vector<std::string> a =
        kpa::GhostscriptArgs("gs", "in.pdf", 595, 842, 600, false, kpa::JobPageRange(first, last));
    std::string joined;
    for (const auto &s : a)
      if (s.rfind("-dFirstPage", 0) == 0 || s.rfind("-dLastPage", 0) == 0) joined += s + " ";
    return joined;
  };
  // A bound equal to its default, 1 or INT_MAX, adds no option.
  EXPECT_EQ("", args(1, INT_MAX));  // every page
  EXPECT_EQ("-dFirstPage=2 -dLastPage=2 ", args(2, 2));
  EXPECT_EQ("-dLastPage=3 ", args(1, 3));
  EXPECT_EQ("-dFirstPage=4 ", args(4, INT_MAX));
}

TEST(PrinterAppDocuments, ImageHeadersAsTheDecodersReadThem) {
  kt::TempDir dir("kvimg");
  const std::string jpeg = kt::ColourJpeg(dir.path(), 40, 30);
  const std::string png = kt::ColourPng(dir.path(), 40, 30);
  struct Case {
    const char *name;
    std::string bytes;
    bool png, ok;
    // The sizes the header states, however large: refusing an image for its size is not these
    // readers' task. The PNG cut at 20 bytes ends after its width (8 signature, 4 length, 4 type,
    // 4 width), so its height is missing.
    unsigned width, height;
  } cases[] = {
      {"JPEG", jpeg, false, true, 40, 30},
      {"JPEG with a fill byte before its frame", kt::JpegClaiming(jpeg, 30000, 30000, true), false,
       true, 30000, 30000},
      {"JPEG cut before its frame", jpeg.substr(0, 12), false, false, 0, 0},
      {"PNG", png, true, true, 40, 30},
      {"PNG claiming 100000 x 100000", kt::PngClaiming(png, 100000, 100000), true, true, 100000,
       100000},
      {"PNG cut in its header", png.substr(0, 20), true, false, 0, 0},
      {"JPEG read as PNG", jpeg, true, false, 0, 0},
      {"PDF read as JPEG", "%PDF-1.4\n", false, false, 0, 0},
  };
  for (const Case &c : cases) {
    unsigned w = 0, h = 0, comp = 0;
    bool ok = c.png ? kpa::PngDimensions(c.bytes, &w, &h, &comp)
                    : kpa::JpegDimensions(c.bytes, &w, &h, &comp);
    EXPECT_EQ(c.ok, ok) << c.name;
    // After a refusal there are no dimensions to compare.
    if (!c.ok || !ok) continue;
    EXPECT_EQ(c.width, w) << c.name;
    EXPECT_EQ(c.height, h) << c.name;
    EXPECT_EQ(3u, comp) << c.name;
  }
}

// nullptr is an option not given and takes its default, whereas an empty string is refused. Page
// time runs from 1 to 86400 seconds. A size takes a one-letter unit in either case, so 12MB fails.
// 2000G would fit in 64 bits, so it is refused by an upper bound and not by overflow.
TEST(PrinterAppDocuments, LimitOptions) {
  struct Case {
    const char *pageTime, *maxSize;
    bool ok;
    long seconds;
    uint64_t bytes;
  } cases[] = {
      {nullptr, nullptr, true, 120, 512ull << 20},  // the defaults
      {"5", "1000", true, 5, 1000},
      {"86400", "64K", true, 86400, 64ull << 10},
      {nullptr, "2g", true, 120, 2ull << 30},
      {"0", nullptr, false, 0, 0},
      {"-3", nullptr, false, 0, 0},
      {"10s", nullptr, false, 0, 0},
      {"", nullptr, false, 0, 0},
      {"86401", nullptr, false, 0, 0},
      {nullptr, "0", false, 0, 0},
      {nullptr, "12MB", false, 0, 0},
      {nullptr, "-1", false, 0, 0},
      {nullptr, "99999999999999999999", false, 0, 0},
      {nullptr, "2000G", false, 0, 0},
  };
  for (const Case &c : cases) {
    kpa::DocumentLimits limits;
    std::string error;
    const bool ok = kpa::ParseLimits(c.pageTime, c.maxSize, &limits, &error);
    // A std::string cannot be made from nullptr, so an option not given is shown as "-".
    const std::string name =
        std::string(c.pageTime ? c.pageTime : "-") + " " + (c.maxSize ? c.maxSize : "-");
    EXPECT_EQ(c.ok, ok) << name;
    // The error text is set exactly when parsing fails.
    EXPECT_EQ(c.ok, error.empty()) << name;
    if (ok && c.ok) {
      EXPECT_EQ(c.seconds, limits.pageTime.count()) << name;
      EXPECT_EQ(c.bytes, limits.maxDocumentBytes) << name;
    }
  }
}

}  // namespace
