// SPDX-License-Identifier: Apache-2.0
#include "qx_stream.h"

#include <cstdio>
#include <string_view>

namespace qx {
namespace {

// Reads a job front to back in one pass, with a Reader as the cursor that all parsing steps share.
// ParseHeader consumes the PJL lines, ParseBlocks the job-start block and the pages, and
// ParseTrailer the closing lines; each leaves the cursor where the next one starts. Results go
// straight into the Job, so whatever was read before a problem stays available. A step that fails
// records its message and offset through Reader::fail and returns false, which its callers pass up
// at once. ParseJob reads exactly one job, while ParseJobs repeats the sequence from the end of
// each good one.
constexpr std::string_view kUel = "\x1b%-12345X";
constexpr std::string_view kEnterLanguage = "@PJL ENTER LANGUAGE=QXPL";
constexpr std::string_view kComment = "@PJL COMMENT";
constexpr unsigned char kEsc = 0x1B;

std::string Hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof(buf), "0x%02X", v);
  return buf;
}

bool IsLower(unsigned char c) {
  return c >= 'a' && c <= 'z';
}

// Cursor over the stream that records the first problem in the job.
class Reader {
 public:
  // start: where the job begins; followers: further jobs may follow the trailer.
  Reader(const std::string &bytes, Job *job, size_t start = 0, bool followers = false)
      : data_(bytes), job_(job), pos_(start), followers_(followers) {}

  bool followers() const { return followers_; }

  size_t pos() const { return pos_; }
  size_t left() const { return data_.size() - pos_; }
  bool atEnd() const { return pos_ >= data_.size(); }
  // Needs pos_ <= size, which the length checks before each advance maintain. At the end of the
  // data substr is empty, so the result is false rather than an error.
  bool startsWith(std::string_view s) const { return data_.substr(pos_, s.size()) == s; }
  // Valid only when atEnd() is false; callers test that first.
  unsigned char peek() const { return static_cast<unsigned char>(data_[pos_]); }

  // Returns false so that a caller can report and leave in one statement. A second call would
  // overwrite the first problem, so parsing must stop after a failure.
  bool fail(size_t offset, const std::string &what) {
    job_->ok = false;
    job_->error = what;
    job_->errorOffset = offset;
    return false;
  }

  // Does no bounds check: call it only for bytes already matched, as after startsWith(kUel).
  void skip(size_t n) { pos_ += n; }

  // One PJL line ending in CR LF; the line without CR LF goes to *line.
  bool line(std::string *line) {
    // Only the CR LF pair ends a line; a lone LF stays part of the text.
    size_t end = data_.find("\r\n", pos_);
    if (end == std::string_view::npos) return fail(pos_, "PJL line without CR LF");
    *line = std::string(data_.substr(pos_, end - pos_));
    pos_ = end + 2;
    return true;
  }

  // One command block with a valid frame and check byte.
  bool block(Block *b) {
    // Kept because pos_ moves on before the check byte is tested, while the errors point at the
    // faulty part: the frame at +0, the code at +4, the check byte at +63.
    size_t at = pos_;
    if (left() < kBlockSize)
      return fail(at, "truncated command block: " + std::to_string(left()) + " of 64 bytes");
    for (size_t i = 0; i < kBlockSize; ++i) b->bytes[i] = static_cast<unsigned char>(data_[at + i]);
    b->offset = at;
    const auto &y = b->bytes;
    if (y[0] != kEsc || y[1] != 'Q' || y[2] != 'X' || y[3] != '@')
      return fail(at, "bad command block frame: " + Hex(y[0]) + " " + Hex(y[1]) + " " + Hex(y[2]) +
                          " " + Hex(y[3]) + ", expected 0x1B 0x51 0x58 0x40");
    if (!IsLower(y[4]) || !IsLower(y[5]))
      return fail(at + 4, "bad command code " + Hex(y[4]) + " " + Hex(y[5]));
    b->code = std::string{static_cast<char>(y[4]), static_cast<char>(y[5])};
    uint8_t want = CheckByte(y.data());
    b->checkOk = want == y[63];
    pos_ += kBlockSize;
    if (!b->checkOk)
      return fail(at + 63, "check byte of \"" + b->code + "\" block is " + Hex(y[63]) +
                               ", expected " + Hex(want));
    return true;
  }

  // Leaves the cursor and the error untouched when too few bytes remain, so the caller can name
  // the plane and still report left(). A length of 0 succeeds with an empty string.
  bool take(size_t n, std::string *out) {
    if (left() < n) return false;
    *out = std::string(data_.substr(pos_, n));
    pos_ += n;
    return true;
  }

 private:
  // A view, not a copy: the string given to the constructor must outlive the Reader.
  std::string_view data_;
  Job *job_;
  size_t pos_ = 0;
  bool followers_ = false;
};

// True when the data at the reader looks like a command block start (ESC), not the UEL.
bool AtBlock(const Reader &r) {
  // The universal exit also begins with ESC, so the first byte alone cannot tell a trailer from a
  // block.
  return !r.atEnd() && r.peek() == kEsc && !r.startsWith(kUel);
}

bool ParseHeader(Reader &r, Job *job) {
  if (!r.startsWith(kUel)) {
    // A duplex job that failed before its header carries only "@PJL COMMENT" lines.
    while (r.startsWith(kComment)) {
      std::string line;
      if (!r.line(&line)) return false;
      job->leadingComments.push_back(line);
    }
    // Reached with or without comment lines: a stream lacking the universal exit is an error even
    // when its comments were collected.
    return r.fail(r.pos(), "stream does not start with the universal exit");
  }
  job->uelAtStart = true;
  r.skip(kUel.size());
  for (;;) {
    if (r.atEnd()) return r.fail(r.pos(), "job header ends before \"@PJL ENTER LANGUAGE=QXPL\"");
    // Tested before reading a line, since otherwise the search for CR LF would run into binary
    // block data.
    if (r.peek() == kEsc)
      return r.fail(r.pos(), "command block before \"@PJL ENTER LANGUAGE=QXPL\"");
    size_t at = r.pos();
    std::string line;
    if (!r.line(&line)) return false;
    if (line.rfind("@PJL", 0) != 0) return r.fail(at, "header line does not start with @PJL");
    job->headerLines.push_back(line);
    // The language line itself is also kept in headerLines, and the cursor now stands on the first
    // block.
    if (line == kEnterLanguage) return true;
  }
}

// Keep-alive blocks may stand between any two blocks.
bool SkipKeepAlives(Reader &r, Job *job, Block *next) {
  // Three outcomes: false on a bad block, true with a block in *next, or true with an empty code
  // when keep-alives were the last blocks. Callers must test for the empty code before using
  // *next.
  for (;;) {
    if (!r.block(next)) return false;
    if (next->code != "nl") return true;
    job->keepAlives.push_back(*next);
    if (!AtBlock(r)) {
      // Cleared only after the copy went into keepAlives, so the stored block keeps its "nl" code.
      next->code.clear();
      return true;
    }
  }
}

bool ParsePageData(Reader &r, Page *page) {
  const Block &b = page->start;
  uint32_t k = b.u32(sp::kLenK), c = b.u32(sp::kLenC), m = b.u32(sp::kLenM), y = b.u32(sp::kLenY);
  // Summed in 64 bits so a wrapped total cannot match: four lengths of 0x40000000 give
  // 0x100000000, not 0.
  uint64_t sum = uint64_t{k} + c + m + y;
  uint32_t total = b.u32(sp::kTotalLength);
  if (sum != total)
    return r.fail(b.offset + sp::kTotalLength, "total length " + std::to_string(total) +
                                                   " is not the sum of the plane lengths " +
                                                   std::to_string(sum));
  const bool colour = page->colour();
  struct PlaneLen {
    const char *name;
    uint32_t len;
  };
  // The data order is the reverse of the order of the length fields. A colour page stores an empty
  // string for a plane of length 0, which keeps the indexes in step with planeName.
  const PlaneLen colourPlanes[] = {{"Y", y}, {"M", m}, {"C", c}, {"K", k}};
  const PlaneLen greyPlanes[] = {{"K", k}};
  const PlaneLen *planes = colour ? colourPlanes : greyPlanes;
  const size_t n = colour ? 4 : 1;
  for (size_t i = 0; i < n; ++i) {
    std::string data;
    size_t at = r.pos();
    if (!r.take(planes[i].len, &data))
      return r.fail(at, std::string("truncated ") + planes[i].name + " plane: needs " +
                            std::to_string(planes[i].len) + " bytes, " + std::to_string(r.left()) +
                            " left");
    page->planes.push_back(std::move(data));
    page->planeOffsets.push_back(at);
  }
  return true;
}

bool ParseTrailer(Reader &r, Job *job) {
  if (!r.startsWith(kUel)) {
    if (r.atEnd()) return r.fail(r.pos(), "missing universal exit before the trailer");
    return r.fail(r.pos(), "unexpected byte " + Hex(r.peek()) +
                               " where a command block or the universal exit was expected");
  }
  job->uelBeforeTrailer = true;
  r.skip(kUel.size());
  if (r.atEnd()) return r.fail(r.pos(), "missing \"@PJL EOJ\" trailer line");
  size_t at = r.pos();
  std::string line;
  if (!r.line(&line)) return false;
  if (line != "@PJL EOJ" && line != "@PJL EOJ Abort")
    return r.fail(at, "unexpected trailer line \"" + line + "\"");
  job->trailerLines.push_back(line);
  // Set before the check for following bytes, because ParseJobs continues from here.
  job->end = r.pos();
  // Other bytes after the trailer are an error even when further jobs are allowed.
  if (r.followers() && r.startsWith(kUel)) return true;  // the next job
  if (!r.atEnd())
    return r.fail(r.pos(), std::to_string(r.left()) + " bytes after the end of the job");
  return true;
}

bool ParseBlocks(Reader &r, Job *job) {
  if (!r.block(&job->jobStart)) return false;
  if (job->jobStart.code != "sj")
    return r.fail(job->jobStart.offset,
                  "expected the job-start block \"sj\", found \"" + job->jobStart.code + "\"");
  while (AtBlock(r)) {
    Block b;
    if (!SkipKeepAlives(r, job, &b)) return false;
    if (b.code.empty()) break;  // only keep-alives before the trailer
    Page page;
    if (b.code == "sp") {
      page.start = b;
      if (!ParsePageData(r, &page)) {
        // Each failure after a page start stores the partial page first, so its start block and
        // the planes already read remain visible in the job.
        job->pages.push_back(std::move(page));
        return false;
      }
      if (!AtBlock(r)) {
        job->pages.push_back(std::move(page));
        return r.fail(r.pos(), "missing end-page block after the page data");
      }
      Block e;
      if (!SkipKeepAlives(r, job, &e)) {
        job->pages.push_back(std::move(page));
        return false;
      }
      if (e.code.empty()) {
        job->pages.push_back(std::move(page));
        return r.fail(r.pos(), "missing end-page block after the page data");
      }
      if (e.code != "ep") {
        job->pages.push_back(std::move(page));
        return r.fail(e.offset, "expected the end-page block \"ep\", found \"" + e.code + "\"");
      }
      page.end = e;
    } else if (b.code == "ep") {
      // An end-page block without page data: the page's spool file was empty.
      page.end = b;
    } else {
      return r.fail(b.offset, "unexpected \"" + b.code + "\" block");
    }
    job->pages.push_back(std::move(page));
  }
  // The loop ends at anything that is not a block; the trailer parser then decides whether that is
  // the universal exit, the end of the data or a stray byte.
  return ParseTrailer(r, job);
}

}  // namespace

uint8_t Block::u8(size_t off) const {
  return off < kBlockSize ? bytes[off] : 0;
}

uint16_t Block::u16(size_t off) const {
  if (off + 2 > kBlockSize) return 0;
  // Low byte first: 58 02 gives 0x0258 = 600. A field that would run past byte 63 reads as 0.
  return static_cast<uint16_t>(bytes[off] | bytes[off + 1] << 8);
}

uint32_t Block::u32(size_t off) const {
  if (off + 4 > kBlockSize) return 0;
  // Each byte is widened to unsigned before shifting, since an int shifted by 24 could overflow
  // from 0x80 up.
  return uint32_t{bytes[off]} | uint32_t{bytes[off + 1]} << 8 | uint32_t{bytes[off + 2]} << 16 |
         uint32_t{bytes[off + 3]} << 24;
}

uint8_t CheckByte(const unsigned char *block) {
  uint8_t c = 0;
  // Byte 63 is left out because it holds the result. An "sj" block with zeros after its code gives
  // 0x4B.
  for (size_t i = 0; i < kBlockSize - 1; ++i) c ^= block[i];
  return c;
}

bool Page::colour() const {
  // Decided by the announced lengths, not by planes, so a page cut short keeps its kind.
  return start.u32(sp::kLenC) != 0 || start.u32(sp::kLenM) != 0 || start.u32(sp::kLenY) != 0;
}

const char *Page::planeName(size_t i) const {
  constexpr const char *kColour[] = {"Y", "M", "C", "K"};
  if (colour()) return i < 4 ? kColour[i] : "?";
  return i == 0 ? "K" : "?";
}

std::string Job::headerValue(const std::string &prefix) const {
  for (const auto &line : headerLines)
    if (line.compare(0, prefix.size(), prefix) == 0) return line.substr(prefix.size());
  return {};
}

Job ParseJob(const std::string &bytes) {
  Job job;
  Reader r(bytes, &job);
  // ok starts out false and becomes true only when both stages succeed.
  if (ParseHeader(r, &job) && ParseBlocks(r, &job)) job.ok = true;
  return job;
}

std::vector<Job> ParseJobs(const std::string &bytes) {
  std::vector<Job> jobs;
  size_t start = 0;
  do {
    Job job;
    job.start = start;
    Reader r(bytes, &job, start, true);
    if (ParseHeader(r, &job) && ParseBlocks(r, &job)) job.ok = true;
    // Read before job is moved from. A failed job may still have end 0, but the loop stops on ok
    // first.
    start = job.end;
    jobs.push_back(std::move(job));
  } while (jobs.back().ok && start < bytes.size());
  return jobs;
}

}  // namespace qx
