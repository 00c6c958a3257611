// SPDX-License-Identifier: Apache-2.0
#include "filter_harness.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sstream>

extern "C" {
#include <jbig.h>
}

// The filter's main, built into the test as a function (rastertoqx/CMakeLists.txt).
int RunRastertoqx(int argc, char *argv[]);

namespace ft {

namespace {

// With KAVREN_CAPTURE_STREAMS naming a directory, every printer stream a test makes is kept
// there as <suite>.<test>.<n>.qx, so the streams of two builds can be compared.
void CaptureStream(const std::string &out) {
  const char *dir = std::getenv("KAVREN_CAPTURE_STREAMS");
  const testing::TestInfo *test = testing::UnitTest::GetInstance()->current_test_info();
  if (!dir || !*dir || !test) return;
  static int n = 0;
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  for (char &c : name)
    if (c == '/') c = '_';
  kt::WriteFile(std::string(dir) + "/" + name + "." + std::to_string(++n) + ".qx", out);
}

bool NeedsProcess(const FilterRun &run) {
  return run.process || run.viaStdin || run.stdinChunk || run.onChunk || run.onStdout ||
         run.closeStdoutEarly || run.inChild;
}

// Puts the test process's environment back when the run ends.
struct SavedEnvironment {
  std::map<std::string, std::string> vars = kt::CurrentEnvironment();
  ~SavedEnvironment() {
    clearenv();
    for (const auto &[k, v] : vars) setenv(k.c_str(), v.c_str(), 1);
  }
};

// Points descriptor fd at a file for the run, and back at what it was afterwards.
struct Redirect {
  int fd, saved;
  Redirect(int target, const std::string &path, int flags) : fd(target), saved(dup(target)) {
    int f = open(path.c_str(), flags | O_CLOEXEC, 0600);
    EXPECT_GE(f, 0) << path;
    if (f >= 0) {
      dup2(f, fd);
      close(f);
    }
  }
  ~Redirect() {
    dup2(saved, fd);
    close(saved);
  }
};

// Runs the filter's main in this process with the environment env and argv, standard input
// on /dev/null and the two output streams in files of dir; what the run installs (its signal
// handlers, the keep-alive timer) ends with it.
kt::ProcessResult RunInProcess(const std::vector<std::string> &argv,
                               const std::map<std::string, std::string> &env,
                               const kt::TempDir &dir) {
  std::vector<char *> args;
  for (const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  kt::ProcessResult r;
  std::fflush(stdout);
  std::fflush(stderr);
  {
    SavedEnvironment saved;
    clearenv();
    for (const auto &[k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    Redirect in(0, "/dev/null", O_RDONLY);
    Redirect out(1, dir.file("stdout"), O_WRONLY | O_CREAT | O_TRUNC);
    Redirect err(2, dir.file("stderr"), O_WRONLY | O_CREAT | O_TRUNC);
    r.status = RunRastertoqx(static_cast<int>(argv.size()), args.data());
  }
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGALRM, SIGTERM}) std::signal(sig, SIG_DFL);
  r.out = kt::ReadFile(dir.file("stdout"));
  r.err = kt::ReadFile(dir.file("stderr"));
  return r;
}

void AppendBytes(unsigned char *start, std::size_t len, void *context) {
  static_cast<std::string *>(context)->append(reinterpret_cast<char *>(start), len);
}

// kept: when given, the decoded planes, page by page.
void ExpectJbigKitsPlanes(const qx::Job &job, std::vector<std::vector<qx::Bitmap>> *kept) {
  for (std::size_t p = 0; p < job.pages.size(); ++p) {
    if (kept) kept->emplace_back();
    for (const std::string &stream : job.pages[p].planes) {
      qx::Bitmap plane;
      std::string err;
      // A stream that does not decode (a cut job) is the test's to judge.
      const bool decoded = qx::DecodeJbig(stream, &plane, &err);
      if (decoded) {
        EXPECT_TRUE(JbigKitStream(plane) == stream)
            << "page " << p + 1 << ": a plane of " << plane.width << " x " << plane.height
            << " is not JBIG-KIT's encoding of itself";
      }
      if (kept) kept->back().push_back(decoded ? std::move(plane) : qx::Bitmap{});
    }
  }
}

}  // namespace

std::string JbigKitStream(const qx::Bitmap &plane) {
  std::string out;
  // JBIG-KIT takes the plane non-const, and reads from it even when it has no pixels.
  std::vector<unsigned char> bits = plane.bits;
  bits.resize(bits.size() + 1);
  unsigned char *list[1] = {bits.data()};
  jbg_enc_state state;
  jbg_enc_init(&state, plane.width, plane.height, 1, list, AppendBytes, &out);
  jbg_enc_layers(&state, 0);
  jbg_enc_options(&state, 0, JBG_LRLTWO | JBG_DELAY_AT | JBG_SDRST, 128, 0, 0);
  jbg_enc_out(&state);
  jbg_enc_free(&state);
  return out;
}

std::string ShippedPpd(const std::string &name) {
  return kt::PpdDir() + "/" + name;
}

std::string PpdVariant(const kt::TempDir &dir, const std::string &append, const std::string &from,
                       const std::string &to) {
  std::string text = kt::ReadFile(ShippedPpd());
  if (!from.empty()) {
    std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  text += append;
  static int n = 0;
  std::string path = dir.file("variant" + std::to_string(++n) + ".ppd");
  kt::WriteFile(path, text);
  return path;
}

FilterResult RunFilter(const FilterRun &run) {
  kt::TempDir tmp("qxjob");
  kt::TempDir spool("qxspool");
  std::string raster = qx::RasterToString(run.pages, run.format);
  if (run.editRaster) run.editRaster(raster);
  std::string rasterPath = tmp.file("job.ras");
  kt::ProcessOptions opt;
  opt.argv = {kt::RastertoqxPath()};
  if (!run.argvOverride.empty()) {
    for (auto &a : run.argvOverride) opt.argv.push_back(a);
  } else {
    opt.argv.insert(opt.argv.end(), {"7", "tester", "Test job", "1", run.options});
    if (!run.viaStdin) {
      kt::WriteFile(rasterPath, raster);
      opt.argv.push_back(rasterPath);
    }
  }
  if (run.viaStdin) opt.stdinData = raster;
  opt.env = {{"PPD", run.ppd.empty() ? ShippedPpd() : run.ppd},
             {"KAVREN_LIBDIR", kt::TestColorLibDir()},
             {"TMPDIR", spool.path()},
             {"PATH", "/usr/bin:/bin"}};
  for (auto &[k, v] : run.env) opt.env[k] = v;
  for (const char *keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char *v = std::getenv(keep)) opt.env[keep] = v;
  opt.stdinChunk = run.stdinChunk;
  opt.onChunk = run.onChunk;
  opt.closeStdoutEarly = run.closeStdoutEarly;
  opt.onStdout = run.onStdout;
  opt.stdoutReadSize = run.stdoutReadSize;
  opt.inChild = run.inChild;
  FilterResult r;
  if (NeedsProcess(run)) {
    r.proc = kt::RunProcess(opt);
  } else {
    opt.argv[0] = "rastertoqx";
    r.proc = RunInProcess(opt.argv, opt.env, tmp);
    r.inProcess = true;
  }
  CaptureStream(r.proc.out);
  r.job = qx::ParseJob(r.proc.out);
  ExpectJbigKitsPlanes(r.job, run.keepPlanes ? &r.planes : nullptr);
  r.spoolLeft = kt::ListDir(spool.path());
  return r;
}

qx::PageSpec Page(const std::string &desc) {
  qx::PageSpec p;
  std::string err;
  EXPECT_TRUE(qx::ParsePageSpec(desc, &p, &err)) << desc << ": " << err;
  return p;
}

void SetHeaderField(std::string &raster, std::size_t page, std::size_t field, uint32_t value) {
  auto get = [&](std::size_t at) {
    uint32_t v = 0;
    if (at + 4 <= raster.size()) std::memcpy(&v, raster.data() + at, 4);
    return v;
  };
  std::size_t at = 4;  // sync word
  for (std::size_t p = 0; p < page; ++p)
    at += sizeof(cups_page_header2_t) +
          uint64_t{get(at + offsetof(cups_page_header2_t, cupsHeight))} *
              get(at + offsetof(cups_page_header2_t, cupsBytesPerLine));
  ASSERT_LE(at + field + 4, raster.size()) << "no page " << page;
  std::memcpy(raster.data() + at + field, &value, 4);
}

std::vector<uint32_t> SentHeights(const qx::Job &job) {
  std::vector<uint32_t> h;
  for (const auto &p : job.pages) h.push_back(p.start.u32(12));
  return h;
}

int CountStartBlocks(const std::string &out, std::size_t from) {
  int n = 0;
  for (std::size_t at = out.find("\x1bQX@sp", from); at != std::string::npos;
       at = out.find("\x1bQX@sp", at + 1))
    ++n;
  return n;
}

std::vector<std::string> LinesWith(const std::string &err, const std::string &prefix) {
  std::vector<std::string> out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

ExpectedPlanes PredictPlanes(const qx::PageSpec &page, uint32_t fw, bool turned,
                             uint32_t mirrorWidth, uint32_t greyRowBytes) {
  if (mirrorWidth == 0) mirrorWidth = fw;
  const bool colour = page.bitsPerPixel != 8;
  const uint32_t h = qx::PageHeight(page);
  const uint32_t w = qx::PageWidth(page);
  const uint32_t b = fw / 8;
  const uint32_t m = greyRowBytes ? greyRowBytes : b;
  ExpectedPlanes e;
  e.planes.resize(colour ? 4 : 1);
  for (auto &p : e.planes) {
    p.width = fw;
    p.height = h;
    p.bits.assign(static_cast<std::size_t>(b) * h, 0);
  }
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w && x < fw; ++x) {
      unsigned char px[3];
      qx::PagePixel(page, x, y, px);
      bool dots[4];
      if (colour) {
        dots[0] = px[0] < 128;
        dots[1] = px[1] < 128;
        dots[2] = px[2] < 128;
        dots[3] = dots[0] && dots[1] && dots[2];
      } else {
        dots[0] = px[0] < 128;
      }
      const uint32_t row = turned ? h - 1 - y : y;
      int64_t col = x;
      if (turned) col = colour ? int64_t(mirrorWidth) - 1 - x : int64_t(fw) - 1 - x;
      if (!colour) {
        // A grey row holds m bytes: the start of the line, or the end of a mirrored one.
        if (turned) col -= int64_t(b - m) * 8;
        if (col < 0 || col >= int64_t(m) * 8) continue;
      }
      if (col < 0) continue;
      for (std::size_t i = 0; i < e.planes.size(); ++i)
        if (dots[i])
          e.planes[i].bits[row * b + col / 8] |= static_cast<unsigned char>(0x80 >> (col % 8));
    }
  }
  return e;
}

std::vector<qx::Bitmap> DecodePlanes(const qx::Page &page) {
  std::vector<qx::Bitmap> out;
  // Stream order is Y, M, C, K; return C, M, Y, K.
  std::vector<std::size_t> order =
      page.planes.size() == 4 ? std::vector<std::size_t>{2, 1, 0, 3} : std::vector<std::size_t>{0};
  for (std::size_t i : order) {
    qx::Bitmap bm;
    std::string err;
    EXPECT_TRUE(qx::DecodeJbig(page.planes[i], &bm, &err)) << err;
    out.push_back(bm);
  }
  return out;
}

void ExpectPlanesMatch(const qx::Page &page, const ExpectedPlanes &want, const char *what) {
  std::vector<qx::Bitmap> got = DecodePlanes(page);
  ASSERT_EQ(want.planes.size(), got.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(want.planes[i].width, got[i].width) << what << " plane " << i;
    EXPECT_EQ(want.planes[i].height, got[i].height) << what << " plane " << i;
    EXPECT_TRUE(want.planes[i].bits == got[i].bits) << what << " plane " << i;
  }
}

}  // namespace ft
