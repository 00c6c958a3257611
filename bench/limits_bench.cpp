// SPDX-License-Identifier: Apache-2.0
// The filter's work per page against the limits of its stages, on real Ghostscript pages.
//
// Ghostscript renders the bench's own text and photo pages (bench/pages/*.ps) to CUPS raster
// at 600 and 1200 dpi, RGB and grey. For every configuration the real rastertoqx prints a job
// of several copies of the page, fed through a pipe as in CUPS; its work per page is
// wall / pages. In the same run the stage limits on the same content:
// cupsRasterReadPixels of the raster through a pipe, the colour library halftoning on four
// threads and our JBIG encoder on the filter's own decoded planes (four planes on four
// threads; grey: one), with JBIG-KIT on the same planes beside it as the anchor. One table:
// work per page, sum of the limits, their ratio, and the filter's peak resident size against
// the page's own buffers; a second one: both encoders on the planes, one thread per plane and
// all planes on one thread, and whether their streams are the same.
//
// Options: --label=TEXT (printed with the table, e.g. "2 cores"). Environment:
// KAVREN_LIMITS_PAGES (pages per job, default 2), KAVREN_LIMITS_RUNS (runs of everything
// per configuration, default 3; medians count), KAVREN_LIMITS_ONLY (run the configurations
// whose name contains it), KAVREN_BENCH_TMP (scratch directory base, default /dev/shm).
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "filter_process.h"
#include "page_stages.h"
#include "raster_writer.h"
#include "stage_limits.h"

namespace {

struct Config {
  std::string name;  // "600/colour/text"
  unsigned dpi;
  bool colour;
  std::string page;  // "text" or "photo"
};

std::vector<Config> Configs() {
  std::vector<Config> c;
  for (unsigned dpi : {600u, 1200u})
    for (bool colour : {true, false})
      for (const char *page : {"text", "photo"})
        c.push_back(
            {std::to_string(dpi) + (colour ? "/colour/" : "/grey/") + page, dpi, colour, page});
  return c;
}

int EnvInt(const char *name, int fallback) {
  const char *v = std::getenv(name);
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : fallback;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const std::size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Ghostscript renders the PostScript page to a one-page CUPS raster file.
bool RenderPage(const Config &c, const std::string &out, std::string *err) {
  const std::string ps = std::string(KAVREN_BENCH_PAGEDIR) + "/" + c.page + ".ps";
  std::vector<std::string> args = {"gs",
                                   "-q",
                                   "-dSAFER",
                                   "-dBATCH",
                                   "-dNOPAUSE",
                                   "-sDEVICE=cups",
                                   "-r" + std::to_string(c.dpi),
                                   "-sPAPERSIZE=letter",
                                   c.colour ? "-dcupsColorSpace=1" : "-dcupsColorSpace=18",
                                   "-dcupsBitsPerColor=8",
                                   "-dcupsColorOrder=0",
                                   "-sOutputFile=" + out,
                                   ps};
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int e = posix_spawnp(&pid, "gs", &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (e != 0) {
    *err = std::string("cannot run gs: ") + std::strerror(e);
    return false;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *err = "gs failed on " + ps;
    return false;
  }
  return true;
}

// A job of `pages` copies of the one-page raster: the stream's sync word once, then the
// page (header and lines) again and again.
bool MakeJob(const std::string &page, int pages, const std::string &job, std::string *err) {
  std::ifstream in(page, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() < 8) {
    *err = "empty raster " + page;
    return false;
  }
  std::ofstream out(job, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  for (int p = 1; p < pages; ++p)
    out.write(bytes.data() + 4, static_cast<std::streamsize>(bytes.size() - 4));
  out.close();
  if (!out) {
    *err = "cannot write " + job;
    return false;
  }
  return true;
}

std::string FilterOptions(const Config &c) {
  return "PageSize=Letter DrvResolution=" + std::to_string(c.dpi) + "dpi";
}

struct Row {
  std::string name;
  bool ok = false;
  std::string error;
  double work = -1, read = -1, halftone = -1;
  // Encoders: ours and JBIG-KIT, one thread per plane and on one thread.
  double jbig = -1, kit = -1, jbigOne = -1, kitOne = -1;
  uint64_t pixels = 0;  // of all planes
  bool same = false;    // both encoders wrote the same streams
  double peakMiB = 0, ownMiB = 0;
};

double OwnBuffersMiB(bool colour, uint32_t fw, uint32_t h, uint64_t compressed) {
  const double b = fw / 8.0, planes = colour ? 4 : 1;
  const double bytes = 4.0 * fw * (colour ? 3 : 1) + 4 * b * planes + planes * b * h + compressed;
  return bytes / (1024.0 * 1024.0);
}

Row Measure(const Config &c, int pages, int runs) {
  Row row;
  row.name = c.name;
  std::string err;
  const std::string pagePath = fb::Scratch().file("gs-page.ras");
  const std::string jobPath = fb::Scratch().file("gs-job.ras");
  fb::RasterPage page;
  if (!RenderPage(c, pagePath, &err) || !MakeJob(pagePath, pages, jobPath, &err) ||
      !fb::LoadRasterPage(pagePath, &page, &err)) {
    row.error = err;
    return row;
  }
  std::vector<double> work, peak, read, halftone, jbig, kit, jbigOne, kitOne;
  std::vector<qx::Bitmap> planes;
  uint32_t fw = 0, lines = 0;
  uint64_t compressed = 0;
  fb::FilterRunOptions how;
  how.viaPipe = true;
  for (int r = 0; r < runs; ++r) {
    how.keepStream = r == 0;
    fb::FilterRunResult f =
        fb::RunFilterProcess(jobPath, FilterOptions(c), fb::Scratch().path(), pages, how);
    if (!f.ok) {
      row.error = "filter: " + f.error;
      return row;
    }
    work.push_back(f.seconds / pages);
    peak.push_back(f.maxRssKb / 1024.0);
    if (r == 0 && !fb::DecodeFirstPage(f.stream, &planes, &fw, &lines, &compressed, &err)) {
      row.error = err;
      return row;
    }
  }
  for (int r = 0; r < runs; ++r) {
    const double rd = fb::RasterPipeSeconds(pagePath, &err);
    const double ht = fb::HalftoneSeconds(page, FilterOptions(c), &err);
    using fb::PlaneEncoder;
    const double jb = fb::EncodeSeconds(planes, PlaneEncoder::kOurs, true, &err);
    const double kt = fb::EncodeSeconds(planes, PlaneEncoder::kJbigKit, true, &err);
    const double jb1 = fb::EncodeSeconds(planes, PlaneEncoder::kOurs, false, &err);
    const double kt1 = fb::EncodeSeconds(planes, PlaneEncoder::kJbigKit, false, &err);
    if (rd < 0 || ht < 0 || jb < 0 || kt < 0 || jb1 < 0 || kt1 < 0) {
      row.error = err;
      return row;
    }
    read.push_back(rd);
    halftone.push_back(ht);
    jbig.push_back(jb);
    kit.push_back(kt);
    jbigOne.push_back(jb1);
    kitOne.push_back(kt1);
  }
  row.same = fb::EncodersAgree(planes);
  for (const qx::Bitmap &p : planes) row.pixels += uint64_t{p.width} * p.height;
  unlink(pagePath.c_str());
  unlink(jobPath.c_str());
  row.work = Median(work);
  row.read = Median(read);
  row.halftone = Median(halftone);
  row.jbig = Median(jbig);
  row.kit = Median(kit);
  row.jbigOne = Median(jbigOne);
  row.kitOne = Median(kitOne);
  row.peakMiB = Median(peak);
  row.ownMiB = OwnBuffersMiB(c.colour, fw, lines, compressed);
  row.ok = true;
  return row;
}

// Peak resident size of the filter on a colour page of four lines: its fixed cost (shared
// libraries, PPD, colour library), 0 when the run fails.
double FixedCostMiB() {
  qx::PageSpec page;
  page.height = 4;
  page.pattern = qx::Pattern::Text;
  std::string err;
  const std::string raster = fb::Scratch().file("tiny.ras");
  if (!qx::WriteRasterFile(raster, {page}, &err)) return 0;
  fb::FilterRunOptions how;
  how.viaPipe = true;
  fb::FilterRunResult r = fb::RunFilterProcess(raster, "PageSize=Letter DrvResolution=600dpi",
                                               fb::Scratch().path(), 1, how);
  unlink(raster.c_str());
  return r.ok ? r.maxRssKb / 1024.0 : 0;
}

int CpusAvailable() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return -1;
  return CPU_COUNT(&set);
}

double LoadAverage() {
  double load[1] = {-1};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && (std::strcmp(argv[1], fb::kMeasureChildFlag) == 0 ||
                   std::strcmp(argv[1], fb::kMeasureChildPipeFlag) == 0))
    return fb::MeasureChildMain(argc, argv);
  std::string label;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--label=", 8) == 0) {
      label = argv[i] + 8;
    } else {
      std::fprintf(stderr, "usage: limits_bench [--label=TEXT]\n");
      return 2;
    }
  }
  const int pages = EnvInt("KAVREN_LIMITS_PAGES", 2);
  const int runs = EnvInt("KAVREN_LIMITS_RUNS", 3);
  const char *only = std::getenv("KAVREN_LIMITS_ONLY");
  const double loadBefore = LoadAverage();
  const double fixedMiB = FixedCostMiB();

  std::vector<Row> rows;
  for (const Config &c : Configs()) {
    if (only && *only && c.name.find(only) == std::string::npos) continue;
    rows.push_back(Measure(c, pages, runs));
    const Row &r = rows.back();
    std::fprintf(stderr, "%s: %s\n", c.name.c_str(), r.ok ? "done" : r.error.c_str());
  }
  fb::DropPreparedPage();

  std::printf(
      "\nWork per page against the stage limits%s%s: %d CPUs, %d-page jobs, medians of %d "
      "runs, load average %.1f before / %.1f after\n"
      "work = filter wall / pages, raster through a pipe; limits: read = "
      "cupsRasterReadPixels through a pipe,\nhalftone = colour library on 4 threads, JBIG = "
      "our encoder on the filter's planes (colour 4 threads, grey 1),\nJBIG-KIT = the same "
      "with JBIG-KIT (not in the limits), x = JBIG-KIT / JBIG; ms\n"
      "memory: peak RSS of the filter (median) against the page's own buffers (4 line buffers, 4 "
      "output "
      "lines, planes,\ncompressed planes); fixed cost = peak RSS on a 4-line colour page %.1f "
      "MiB; -fixed = (peak - fixed) / own\n",
      label.empty() ? "" : ", ", label.c_str(), CpusAvailable(), pages, runs, loadBefore,
      LoadAverage(), fixedMiB);
  std::printf("%-18s %8s %8s %8s %8s %8s %6s %8s %7s %6s %9s %9s %7s %6s %7s\n", "configuration",
              "work", "read", "halftone", "JBIG", "JBIG-KIT", "x", "limits", "ratio", "<=1.1",
              "peak MiB", "own MiB", "ratio", "<=1.5", "-fixed");
  std::printf("%s\n", std::string(138, '-').c_str());
  bool allOk = true;
  for (const Row &r : rows) {
    if (!r.ok) {
      std::printf("%-18s failed: %s\n", r.name.c_str(), r.error.c_str());
      allOk = false;
      continue;
    }
    const double sum = r.read + r.halftone + r.jbig;
    const double ratio = r.work / sum, mem = r.peakMiB / r.ownMiB;
    const bool colour = r.name.find("colour") != std::string::npos;
    std::printf(
        "%-18s %8.1f %8.1f %8.1f %8.1f %8.1f %6.2f %8.1f %7.2f %6s %9.1f %9.1f %7.2f %6s %7.2f\n",
        r.name.c_str(), r.work * 1e3, r.read * 1e3, r.halftone * 1e3, r.jbig * 1e3, r.kit * 1e3,
        r.kit / r.jbig, sum * 1e3, ratio, ratio <= 1.1 ? "ok" : "OVER", r.peakMiB, r.ownMiB, mem,
        !colour ? "-" : (mem <= 1.5 ? "ok" : "OVER"), (r.peakMiB - fixedMiB) / r.ownMiB);
  }

  std::printf(
      "\nJBIG encoders on the filter's planes%s%s: ours against JBIG-KIT, the same planes in the "
      "same run; page = one thread\nper plane (colour 4, grey 1), 1 thread = the planes one "
      "after the other on one thread; ms, ns per pixel; x = JBIG-KIT / ours\n",
      label.empty() ? "" : ", ", label.c_str());
  std::printf("%-18s %8s %8s %8s %6s %8s %8s %6s %7s %7s %5s\n", "configuration", "Mpixel", "page",
              "JBIG-KIT", "x", "1 thread", "JBIG-KIT", "x", "ns/px", "JBIG-KIT", "same");
  std::printf("%s\n", std::string(104, '-').c_str());
  for (const Row &r : rows) {
    if (!r.ok) continue;
    const double ns = 1e9 / static_cast<double>(r.pixels);
    std::printf("%-18s %8.1f %8.1f %8.1f %6.2f %8.1f %8.1f %6.2f %7.2f %7.2f %5s\n", r.name.c_str(),
                static_cast<double>(r.pixels) / 1e6, r.jbig * 1e3, r.kit * 1e3, r.kit / r.jbig,
                r.jbigOne * 1e3, r.kitOne * 1e3, r.kitOne / r.jbigOne, r.jbigOne * ns,
                r.kitOne * ns, r.same ? "yes" : "NO");
    if (!r.same) allOk = false;
  }
  return allOk ? 0 : 1;
}
