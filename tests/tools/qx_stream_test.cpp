// SPDX-License-Identifier: Apache-2.0
// The printer-stream reader on byte-exact jobs: the fields of a good job, the precise report on
// every kind of damage, and no out-of-bounds read on any truncation.
#include "qx_stream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "qx_decode.h"
#include "tools_fixtures.h"

namespace {

// Feeds complete, edited and cut print jobs to the stream reader and checks the parsed fields or
// the reported error. A valid job from the fixtures is the base: the first tests read its fields
// and accept unusual but legal layouts, and a table of damaged copies then pins the offset and
// text of each error. The last two tests sweep over every prefix and every byte of the job and run
// the decoder as well, which must end with one of its expected statuses.
const std::string kUel = "\x1b%-12345X";

TEST(ToolsParseJob, ReadsEveryFieldOfAGoodJob) {
  std::vector<qx::Bitmap> bm;
  // Also fills bm with the source bitmaps in stream order: 0 to 3 are the planes of the colour
  // page, 4 is the plane of the grey page.
  const std::string bytes = tt::SmallJob(&bm);
  qx::Job job = qx::ParseJob(bytes);
  ASSERT_TRUE(job.ok) << job.error << " at " << job.errorOffset;
  EXPECT_TRUE(job.uelAtStart);
  EXPECT_EQ(job.headerLines, tt::HeaderLines(1));
  EXPECT_EQ(job.headerValue("@PJL SET RESOLUTION="), "600");
  EXPECT_EQ(job.headerValue("@PJL SET JOBATTR=DOC:"), "title");
  EXPECT_EQ(job.headerValue("@PJL SET QTY="), "");
  EXPECT_EQ(job.jobStart.code, "sj");
  EXPECT_TRUE(job.jobStart.checkOk);
  EXPECT_EQ(job.jobStart.u8(6), 1);
  EXPECT_EQ(job.jobStart.u16(8), 1);
  ASSERT_EQ(job.pages.size(), 2u);

  const qx::Page &colour = job.pages[0];
  ASSERT_TRUE(colour.colour());
  ASSERT_EQ(colour.planes.size(), 4u);
  // Comparing with a fresh encoding of the source bitmap shows that the reader cut each plane at
  // its exact boundaries; this relies on the encoder giving the same bytes for the same bitmap.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(colour.planes[i], tt::EncodePlane(bm[i])) << i;
  const qx::Block &sp = colour.start;
  EXPECT_EQ(sp.code, "sp");
  EXPECT_EQ(sp.u32(qx::sp::kLineWidth), 64u);
  EXPECT_EQ(sp.u32(qx::sp::kLines), 130u);
  EXPECT_EQ(sp.u32(qx::sp::kLenY), colour.planes[0].size());
  EXPECT_EQ(sp.u32(qx::sp::kLenK), colour.planes[3].size());
  EXPECT_EQ(sp.u16(qx::sp::kPaperWidth), 2159);
  // Command blocks are 64 bytes long, so the first plane begins right behind the page-start block.
  EXPECT_EQ(colour.planeOffsets[0], sp.offset + 64);
  EXPECT_EQ(colour.end.code, "ep");
  EXPECT_EQ(colour.end.u8(6), 0);

  const qx::Page &grey = job.pages[1];
  EXPECT_FALSE(grey.colour());
  ASSERT_EQ(grey.planes.size(), 1u);
  EXPECT_EQ(grey.planes[0], tt::EncodePlane(bm[4]));
  EXPECT_EQ(grey.start.u32(qx::sp::kLenC), 0u);

  EXPECT_TRUE(job.uelBeforeTrailer);
  EXPECT_EQ(job.trailerLines, std::vector<std::string>{"@PJL EOJ"});
  EXPECT_TRUE(job.keepAlives.empty());
}

TEST(ToolsParseJob, AcceptsKeepAlivesEndPageOnlyPagesAndTheAbortTrailer) {
  qx::Bitmap b = tt::MakeBitmap(16, 4, [](uint32_t x, uint32_t) { return x == 3; });
  tt::TestPage page{{tt::EncodePlane(b)}, 16, 4, 1};
  tt::TestPage emptyPage{{}, 0, 0, 0};  // a colour page with NumCopies 0: end-page block only
  std::string bytes = tt::MakeJob({emptyPage, page}, 2, "@PJL EOJ Abort");
  // A keep-alive between the job-start block and the first page.
  const std::string nl = tt::MakeBlock("nl");
  // A literal value for the check byte, so that this line does not depend on the builder and the
  // reader agreeing with each other.
  EXPECT_EQ(static_cast<unsigned char>(nl[63]), 0x50);
  // The empty page has no page-start block, so its end-page block is the first thing after the
  // job-start block, and inserting there puts the keep-alive ahead of both pages.
  size_t firstPage = bytes.find("\x1bQX@ep");
  bytes.insert(firstPage, nl);
  qx::Job job = qx::ParseJob(bytes);
  ASSERT_TRUE(job.ok) << job.error;
  ASSERT_EQ(job.keepAlives.size(), 1u);
  EXPECT_EQ(job.keepAlives[0].offset, firstPage);
  ASSERT_EQ(job.pages.size(), 2u);
  // An empty code is how a page without a page-start block shows up in the parsed job.
  EXPECT_TRUE(job.pages[0].start.code.empty());
  EXPECT_TRUE(job.pages[0].planes.empty());
  EXPECT_EQ(job.pages[0].end.code, "ep");
  EXPECT_EQ(job.pages[1].end.u8(6), 1);
  EXPECT_EQ(job.jobStart.u16(8), 2);
  EXPECT_EQ(job.trailerLines, std::vector<std::string>{"@PJL EOJ Abort"});
}

TEST(ToolsParseJob, CommentOnlyStreamOfAFailedDuplexJob) {
  qx::Job job = qx::ParseJob("@PJL COMMENT /tmp/tmp-XXXXXX\r\n");
  EXPECT_FALSE(job.ok);
  EXPECT_FALSE(job.uelAtStart);
  EXPECT_EQ(job.leadingComments, std::vector<std::string>{"@PJL COMMENT /tmp/tmp-XXXXXX"});
  // The comment line is 28 characters plus CR LF, so 30 is the end of the stream, the point where
  // the job should have begun.
  EXPECT_EQ(job.errorOffset, 30u);
  EXPECT_TRUE(job.headerLines.empty());
}

struct Damage {
  const char *name;
  std::string bytes;
  size_t offset;      // expected errorOffset
  const char *error;  // expected part of the error text
};

// Builds each case from one good job. An offset names the place the reader must blame, which is
// often the start of the broken element and not the byte where the data was changed or cut.
std::vector<Damage> DamagedJobs() {
  const std::string good = tt::SmallJob();
  const size_t sj = good.find("\x1bQX@sj"), sp = good.find("\x1bQX@sp");
  // Searched from the end, because the same sequence also opens the job.
  const size_t trailer = good.rfind(kUel);
  // Takes the plane and end-page offsets from the reader itself, so these cases only make sense
  // while the good job parses.
  const qx::Job parsed = qx::ParseJob(good);
  const size_t yPlane = parsed.pages[0].planeOffsets[0];
  const size_t kPlane = parsed.pages[0].planeOffsets[3];
  const size_t ep = parsed.pages[0].end.offset;
  std::vector<Damage> d;
  auto with = [&](size_t at, char v) {
    std::string s = good;
    s[at] = v;
    return s;
  };
  d.push_back({"bad check byte of sp", with(sp + 63, static_cast<char>(good[sp + 63] ^ 1)), sp + 63,
               "check byte of \"sp\" block"});
  // The reader cannot tell which field was altered, so the error points at the check byte (offset
  // 63) and not at offset 7.
  d.push_back({"field changed after the check byte", with(sp + 7, 5), sp + 63, "check byte"});
  // Total length one more than the sum (check byte recomputed): the reader names the field.
  {
    std::string s = good;
    s[sp + 20] = static_cast<char>(s[sp + 20] + 1);
    // Must come after the length is changed; with the old check byte the reader would stop at
    // offset 63 and never get to compare the lengths.
    s[sp + 63] = static_cast<char>(qx::CheckByte(reinterpret_cast<const unsigned char *>(&s[sp])));
    d.push_back({"wrong total length", s, sp + 20, "total length"});
  }
  // Only five bytes of the plane remain, yet the error is placed at its start.
  d.push_back({"truncated K plane", good.substr(0, kPlane + 5), kPlane, "truncated K plane"});
  d.push_back({"truncated block", good.substr(0, sp + 10), sp, "truncated command block"});
  d.push_back({"missing trailer", good.substr(0, trailer), trailer, "missing universal exit"});
  d.push_back({"missing EOJ line", good.substr(0, trailer + kUel.size()), trailer + kUel.size(),
               "missing \"@PJL EOJ\""});
  d.push_back({"EOJ without CR LF", good.substr(0, good.size() - 2), trailer + kUel.size(),
               "without CR LF"});
  d.push_back({"bytes after the job", good + "x", good.size(), "1 bytes after the end"});
  d.push_back({"unknown trailer", good.substr(0, trailer) + kUel + "@PJL EOJ Later\r\n",
               trailer + kUel.size(), "unexpected trailer line"});
  d.push_back(
      {"garbage instead of the end-page block", with(ep, 'G'), ep, "missing end-page block"});
  // Offset 2 is the X of the ESC Q X @ frame; the ESC itself is intact, so this is reported as a
  // broken frame and not as a missing block.
  d.push_back({"bad frame", with(ep + 2, 'Y'), ep, "bad command block frame"});
  // The two-letter code follows the four frame bytes, hence ep + 4. The replacement block is also
  // 64 bytes long, so everything behind it keeps its offset.
  d.push_back({"upper-case code", good.substr(0, ep) + tt::MakeBlock("EP") + good.substr(ep + 64),
               ep + 4, "bad command code"});
  d.push_back({"second page-start instead of end-page",
               good.substr(0, ep) + tt::MakeBlock("sp") + good.substr(ep + 64), ep,
               "expected the end-page block"});
  d.push_back({"unknown block between pages",
               good.substr(0, ep + 64) + tt::MakeBlock("zz") + good.substr(ep + 64), ep + 64,
               "unexpected \"zz\" block"});
  // 0x6A is the letter j, the first byte of the inserted text.
  d.push_back({"garbage between pages", good.substr(0, ep + 64) + "junk" + good.substr(ep + 64),
               ep + 64, "unexpected byte 0x6A"});
  d.push_back({"no job-start block", good.substr(0, sj) + good.substr(sj + 64), sj,
               "expected the job-start block"});
  // The language line is 24 characters plus CR LF, so cutting the 26 bytes before the job-start
  // block removes exactly that line.
  d.push_back({"no ENTER LANGUAGE", good.substr(0, sj - 26) + good.substr(sj), sj - 26,
               "before \"@PJL ENTER LANGUAGE=QXPL\""});
  d.push_back({"header line not PJL", kUel + "hello\r\n" + good.substr(kUel.size()), kUel.size(),
               "does not start with @PJL"});
  d.push_back(
      {"no UEL at start", good.substr(kUel.size()), 0, "does not start with the universal"});
  d.push_back({"empty stream", "", 0, "does not start with the universal"});
  // The page-start block is whole and announces its plane lengths, but not a single plane byte
  // follows.
  d.push_back({"plane lengths beyond the stream", good.substr(0, yPlane) + "", yPlane,
               "truncated Y plane"});
  return d;
}

TEST(ToolsParseJob, ReportsWhatAndWhereOnDamage) {
  for (const auto &c : DamagedJobs()) {
    qx::Job job = qx::ParseJob(c.bytes);
    EXPECT_FALSE(job.ok) << c.name;
    EXPECT_EQ(job.errorOffset, c.offset) << c.name << ": " << job.error;
    EXPECT_NE(job.error.find(c.error), std::string::npos) << c.name << ": " << job.error;
  }
}

// Every proper prefix of a valid job is reported as damaged, by the reader and by the decoder,
// without reading past the data (the sanitizer build checks the reads).
TEST(ToolsParseJob, EveryTruncationIsReported) {
  const std::string good = tt::SmallJob();
  // Without this check a broken fixture would make every prefix fail and the loop would prove
  // nothing.
  ASSERT_TRUE(qx::ParseJob(good).ok);
  qx::DecodeOptions opt;
  // Starts with the empty stream and stops one byte short of the whole job, which is the only
  // length that may parse.
  for (size_t n = 0; n < good.size(); ++n) {
    // A copy of exactly n bytes, so that any read past the end is an overflow.
    const std::string cut(good.data(), n);
    qx::Job job = qx::ParseJob(cut);
    ASSERT_FALSE(job.ok) << "prefix " << n;
    // An offset equal to n is allowed: it means that something was expected right where the data
    // ends.
    ASSERT_LE(job.errorOffset, n) << "prefix " << n;
    std::ostringstream out, err;
    ASSERT_EQ(qx::DecodeJobStream(cut, opt, out, err), qx::kDecodeBadJob) << "prefix " << n;
    ASSERT_NE(err.str().find("error at offset"), std::string::npos) << "prefix " << n;
  }
}

// Every single corrupted byte of a valid job (blocks, lengths, JBIG data) ends in a clean verdict
// from the decoder: never a crash, an overflow or a hang.
TEST(ToolsParseJob, EveryCorruptedByteEndsCleanly) {
  const std::string good = tt::SmallJob();
  qx::DecodeOptions opt;
  int bad = 0;
  for (size_t i = 0; i < good.size(); ++i) {
    std::string s = good;
    // XOR with a nonzero constant changes every byte, whatever its value; '@' (0x40), for example,
    // becomes 0x1A.
    s[i] = static_cast<char>(s[i] ^ 0x5A);
    std::ostringstream out, err;
    int status = qx::DecodeJobStream(s, opt, out, err);
    // Both verdicts are accepted because some changes still leave a well-formed job, such as a
    // different letter in the title.
    ASSERT_TRUE(status == qx::kDecodeOk || status == qx::kDecodeBadJob) << i;
    bad += status == qx::kDecodeBadJob;
  }
  // Outside the PJL text and the JBIG arithmetic-coded data nearly every byte is checked.
  EXPECT_GT(bad, static_cast<int>(good.size() / 2));
}

}  // namespace
