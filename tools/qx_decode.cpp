// SPDX-License-Identifier: Apache-2.0
#include "qx_decode.h"

#include <cstdio>

#include "image_files.h"
#include "png_file.h"
#include "product/papers.h"

namespace qx {
namespace {

std::string Hex(size_t v) {
  char buf[24];
  std::snprintf(buf, sizeof(buf), "0x%zX", v);
  return buf;
}

std::string At(size_t offset) {
  return "@" + std::to_string(offset) + " (" + Hex(offset) + ")";
}

const char *CheckText(const Block &b) {
  return b.checkOk ? "check ok" : "check BAD";
}

std::string Numbered(const std::string &base, size_t page, const char *suffix) {
  char num[32];
  std::snprintf(num, sizeof(num), "%03zu", page);
  return base + num + suffix;
}

// File name of page n (1-based) with suffix (".png", "-Y.pbm").
std::string OutputPath(const DecodeOptions &opt, size_t page, const std::string &suffix) {
  std::string base = opt.pngDir.empty() ? opt.prefix + "-" : opt.pngDir + "/page-";
  return Numbered(base, page, suffix.c_str());
}

void PrintSj(const Block &b, std::ostream &out) {
  out << "block sj " << At(b.offset) << ": mode " << unsigned{b.u8(6)} << ", copies " << b.u16(8)
      << ", " << CheckText(b) << "\n";
}

void PrintSp(const Block &b, std::ostream &out) {
  out << "  block sp " << At(b.offset) << ": paper code " << unsigned{b.u8(sp::kPaperCode)} << " ("
      << PaperCodeName(b.u8(sp::kPaperCode)) << "), media code " << unsigned{b.u8(sp::kMediaCode)}
      << ", line width " << b.u32(sp::kLineWidth) << ", lines " << b.u32(sp::kLines)
      << ", raw size " << b.u32(sp::kRawSize) << ", total length " << b.u32(sp::kTotalLength)
      << ", K " << b.u32(sp::kLenK) << ", C " << b.u32(sp::kLenC) << ", M " << b.u32(sp::kLenM)
      << ", Y " << b.u32(sp::kLenY) << ", resolution " << b.u16(sp::kResolution) << ", paper "
      << b.u16(sp::kPaperWidth) << " x " << b.u16(sp::kPaperLength) << " (0.1 mm), " << CheckText(b)
      << "\n";
}

void PrintEp(const Block &b, std::ostream &out) {
  out << "  block ep " << At(b.offset) << ": cancel " << unsigned{b.u8(6)} << ", " << CheckText(b)
      << "\n";
}

void PrintPlane(const char *name, const std::string &data, size_t offset, std::ostream &out) {
  out << "  plane " << name << " " << At(offset) << ": " << data.size() << " bytes";
  JbigHeader h;
  std::string err;
  if (ParseJbigHeader(data, &h, &err)) {
    char opts[8];
    std::snprintf(opts, sizeof(opts), "0x%02X", h.options);
    out << ", JBIG " << h.xd << "x" << h.yd << " planes " << unsigned{h.planes} << " layers "
        << unsigned{h.dl} << "-" << unsigned{h.d} << " l0 " << h.l0 << " mx " << unsigned{h.mx}
        << " my " << unsigned{h.my} << " order " << unsigned{h.order} << " options " << opts << ", "
        << CountStripeMarkers(data) << " stripes";
  }
  out << "\n";
}

// Decodes the planes of a page and checks them against its page-start block.
bool DecodePage(const Page &page, size_t number, std::vector<Bitmap> *planes, std::string *err) {
  const uint32_t width = page.start.u32(sp::kLineWidth), lines = page.start.u32(sp::kLines);
  if (!page.planes.empty() && (width > kMaxPageWidth || lines > kMaxPageLines)) {
    *err = "page " + std::to_string(number) + " block sp " + At(page.start.offset) + ": " +
           std::to_string(width) + "x" + std::to_string(lines) + " is larger than any page (" +
           std::to_string(kMaxPageWidth) + "x" + std::to_string(kMaxPageLines) + ")";
    return false;
  }
  for (size_t i = 0; i < page.planes.size(); ++i) {
    Bitmap bm;
    std::string why;
    std::string where = "page " + std::to_string(number) + " plane " + page.planeName(i);
    // The image must have the page's size; checked before decoding, which allocates for it.
    JbigHeader h;
    if (ParseJbigHeader(page.planes[i], &h, &why) && (h.xd != width || h.yd != lines)) {
      *err = where + " is " + std::to_string(h.xd) + "x" + std::to_string(h.yd) +
             ", the page-start block says " + std::to_string(width) + "x" + std::to_string(lines);
      return false;
    }
    if (!DecodeJbig(page.planes[i], &bm, &why)) {
      *err = where + " " + At(page.planeOffsets[i]) + ": " + why;
      return false;
    }
    if (bm.width != width || bm.height != lines) {
      *err = where + " is " + std::to_string(bm.width) + "x" + std::to_string(bm.height) +
             ", the page-start block says " + std::to_string(width) + "x" + std::to_string(lines);
      return false;
    }
    planes->push_back(std::move(bm));
  }
  return true;
}

void CompositeRowCallback(const void *ctx, uint32_t y, unsigned char *row) {
  CompositeRow(*static_cast<const std::vector<Bitmap> *>(ctx), y, row);
}

bool WritePageFiles(const DecodeOptions &opt, const Page &page, size_t number,
                    const std::vector<Bitmap> &planes, std::string *err) {
  if (opt.pngDir.empty() && opt.prefix.empty()) return true;
  if (planes.empty()) return true;
  const int channels = planes.size() == 4 ? 3 : 1;
  if (!kavren::WritePng(OutputPath(opt, number, ".png"), planes[0].width, planes[0].height,
                        channels, CompositeRowCallback, &planes, err))
    return false;
  if (!opt.pbm) return true;
  for (size_t i = 0; i < planes.size(); ++i) {
    if (!WritePbm(OutputPath(opt, number, std::string("-") + page.planeName(i) + ".pbm"), planes[i],
                  err))
      return false;
  }
  return true;
}

void PrintSummaryLine(const Page &page, size_t number, const std::vector<Bitmap> &planes,
                      std::ostream &out) {
  out << "page " << number << ": ";
  if (page.start.code.empty()) {
    out << "no page data (end-page block only), cancel " << unsigned{page.end.u8(6)} << "\n";
    return;
  }
  const Block &b = page.start;
  out << (page.colour() ? "colour " : "grey ") << b.u32(sp::kLineWidth) << "x" << b.u32(sp::kLines)
      << " code " << unsigned{b.u8(sp::kPaperCode)} << " media " << unsigned{b.u8(sp::kMediaCode)}
      << " " << b.u16(sp::kResolution) << " dpi " << b.u32(sp::kTotalLength) << " bytes dots";
  for (size_t i = 0; i < planes.size(); ++i)
    out << " " << page.planeName(i) << " " << planes[i].countDots();
  out << " cancel " << unsigned{page.end.u8(6)} << "\n";
}

}  // namespace

const char kDecodeUsageText[] =
    "usage: qxdecode [--summary] [--png DIR | -o PREFIX] [--pbm] [FILE]\n"
    "Prints the structure of a Kavren printer stream (FILE or standard input; several jobs\n"
    "one after the other are read in turn), decodes every JBIG plane and checks it.\n"
    "  --summary    one line per page instead of the full structure\n"
    "  --png DIR    also write every page as DIR/page-NNN.png (DIR must exist)\n"
    "  -o PREFIX    or as PREFIX-NNN.png\n"
    "  --pbm        with --png or -o, also every plane as ...-NNN-PLANE.pbm\n"
    "  -h, --help   print this help\n"
    "Exit status: 0 well-formed stream, 1 malformed stream or plane, 2 usage or file error.\n";

const char *PaperCodeName(unsigned code) {
  if (code == product::kCustomPaperCode) return product::kCustomDecodedName;
  const product::Paper *paper = product::FindPaperByCode(code);
  return paper ? paper->decodedName : "?";
}

bool ParseDecodeArgs(const std::vector<std::string> &args, DecodeOptions *opt, std::string *err) {
  DecodeOptions o;
  bool haveInput = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string &a = args[i];
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--summary") {
      o.summary = true;
    } else if (a == "--pbm") {
      o.pbm = true;
    } else if (a == "--png" || a == "-o") {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        *err = a + " needs an argument";
        return false;
      }
      (a == "--png" ? o.pngDir : o.prefix) = args[++i];
    } else if (a != "-" && a.size() > 1 && a[0] == '-') {
      *err = "unknown option " + a;
      return false;
    } else if (haveInput) {
      *err = "more than one input file";
      return false;
    } else {
      o.input = a;
      haveInput = true;
    }
  }
  if (!o.pngDir.empty() && !o.prefix.empty()) {
    *err = "--png and -o exclude each other";
    return false;
  }
  if (o.pbm && o.pngDir.empty() && o.prefix.empty()) {
    *err = "--pbm needs --png DIR or -o PREFIX";
    return false;
  }
  *opt = o;
  return true;
}

void CompositeRow(const std::vector<Bitmap> &planes, uint32_t y, unsigned char *row) {
  if (planes.empty()) return;
  const uint32_t width = planes[0].width;
  const size_t rb = planes[0].rowBytes();
  // Row y of every plane; a plane of another size (never passed by the decoder) reads as empty.
  const unsigned char *src[4] = {nullptr, nullptr, nullptr, nullptr};
  for (size_t i = 0; i < planes.size() && i < 4; ++i)
    if (planes[i].width == width && y < planes[i].height &&
        (size_t{y} + 1) * rb <= planes[i].bits.size())
      src[i] = planes[i].bits.data() + size_t{y} * rb;
  auto byteAt = [&](int plane, size_t i) -> unsigned { return src[plane] ? src[plane][i] : 0u; };
  if (planes.size() != 4) {
    for (uint32_t x = 0; x < width; ++x) row[x] = (byteAt(0, x / 8) >> (7 - x % 8)) & 1 ? 0 : 255;
    return;
  }
  for (size_t i = 0; i < rb; ++i) {
    const unsigned yb = byteAt(0, i), mb = byteAt(1, i), cb = byteAt(2, i), kb = byteAt(3, i);
    for (unsigned bit = 0; bit < 8; ++bit) {
      const size_t x = i * 8 + bit;
      if (x >= width) break;
      const unsigned mask = 0x80u >> bit;
      unsigned char *px = row + x * 3;
      px[0] = ((kb | cb) & mask) ? 0 : 255;  // cyan removes red
      px[1] = ((kb | mb) & mask) ? 0 : 255;  // magenta removes green
      px[2] = ((kb | yb) & mask) ? 0 : 255;  // yellow removes blue
    }
  }
}

namespace {

// Reports on one job of size bytes; its pages get the numbers after *pagesBefore.
int DecodeJob(const Job &job, size_t size, const DecodeOptions &opt, size_t *pagesBefore,
              std::ostream &out, std::ostream &err) {
  const bool full = !opt.summary;
  if (full) {
    out << "job: " << size << " bytes, universal exit at start: " << (job.uelAtStart ? "yes" : "no")
        << "\n";
    for (const auto &c : job.leadingComments) out << "comment: " << c << "\n";
    out << "PJL header (" << job.headerLines.size() << " lines):\n";
    for (const auto &l : job.headerLines) out << "  " << l << "\n";
    if (!job.jobStart.code.empty()) PrintSj(job.jobStart, out);
  }
  int status = kDecodeOk;
  for (size_t n = 0; n < job.pages.size(); ++n) {
    const Page &page = job.pages[n];
    const size_t number = *pagesBefore + n + 1;
    if (full) {
      out << "page " << number << ": "
          << (page.start.code.empty() ? "no page data"
              : page.colour()         ? "colour"
                                      : "grey")
          << "\n";
      if (!page.start.code.empty()) PrintSp(page.start, out);
      for (size_t i = 0; i < page.planes.size(); ++i)
        PrintPlane(page.planeName(i), page.planes[i], page.planeOffsets[i], out);
      if (!page.end.code.empty()) PrintEp(page.end, out);
    }
    std::vector<Bitmap> planes;
    std::string why;
    // A page cut short by a stream error has not all of its planes; the stream error says why.
    const bool complete = !page.end.code.empty();
    if (complete && !DecodePage(page, number, &planes, &why)) {
      err << "qxdecode: " << why << "\n";
      status = kDecodeBadJob;
      continue;
    }
    if (opt.summary && complete) PrintSummaryLine(page, number, planes, out);
    if (full && complete) {
      out << "  decoded:";
      for (size_t i = 0; i < planes.size(); ++i)
        out << " " << page.planeName(i) << " " << planes[i].countDots() << " dots";
      out << "\n";
    }
    if (complete && !WritePageFiles(opt, page, number, planes, &why)) {
      err << "qxdecode: " << why << "\n";
      return kDecodeUsage;
    }
  }
  if (full) {
    for (const auto &b : job.keepAlives)
      out << "block nl " << At(b.offset) << ": keep-alive, " << CheckText(b) << "\n";
    for (const auto &l : job.trailerLines) out << "trailer: " << l << "\n";
  }
  *pagesBefore += job.pages.size();
  if (!job.ok) {
    err << "qxdecode: error at offset " << job.errorOffset << " (" << Hex(job.errorOffset)
        << "): " << job.error << "\n";
    return kDecodeBadJob;
  }
  if (opt.summary)
    out << "job: " << job.pages.size() << " pages, copies " << job.jobStart.u16(8) << ", "
        << job.trailerLines.front() << "\n";
  else if (status == kDecodeOk)
    out << "job ok: " << job.pages.size() << " pages\n";
  return status;
}

}  // namespace

int DecodeJobStream(const std::string &bytes, const DecodeOptions &opt, std::ostream &out,
                    std::ostream &err) {
  const std::vector<Job> jobs = ParseJobs(bytes);
  int status = kDecodeOk;
  size_t pages = 0;
  for (size_t j = 0; j < jobs.size(); ++j) {
    const Job &job = jobs[j];
    if (jobs.size() > 1) out << "== job " << j + 1 << " " << At(job.start) << "\n";
    const size_t size = (job.ok ? job.end : bytes.size()) - job.start;
    const int st = DecodeJob(job, size, opt, &pages, out, err);
    if (st == kDecodeUsage) return st;
    if (st != kDecodeOk) status = st;
  }
  if (jobs.size() > 1 && status == kDecodeOk) out << "stream ok: " << jobs.size() << " jobs\n";
  return status;
}

}  // namespace qx
