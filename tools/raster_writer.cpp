// SPDX-License-Identifier: Apache-2.0
#include "raster_writer.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "colour_chart.h"
#include "product/papers.h"

namespace qx {
namespace {

// A paper size of the product table by its PageSize name in lower case ("a5lef").
const product::Paper *FindPaper(std::string_view name) {
  // Only the table's names are lowered, never the argument, so a caller must pass lower case:
  // "A5LEF" finds nothing even if the table holds that very spelling.
  for (const product::Paper &p : product::kPapers) {
    const std::string_view ppd = p.ppdName;
    // The size test comes first because it keeps name[i] in range in the loop below.
    bool same = ppd.size() == name.size();
    for (size_t i = 0; same && i < ppd.size(); ++i)
      same = name[i] == std::tolower(static_cast<unsigned char>(ppd[i]));
    if (same) return &p;
  }
  return nullptr;
}

struct PatternEntry {
  const char *name;
  Pattern pattern;
};

// Read in both directions: FindPattern goes from name to value, PatternName from value to name. A
// pattern without a row here cannot be parsed and is named "?".
constexpr PatternEntry kPatterns[] = {
    {"white", Pattern::White}, {"black", Pattern::Black},     {"gradient", Pattern::Gradient},
    {"bars", Pattern::Bars},   {"checker", Pattern::Checker}, {"photo", Pattern::Photo},
    {"text", Pattern::Text},   {"chart", Pattern::Chart},     {"dot", Pattern::Dot},
};

const PatternEntry *FindPattern(std::string_view name) {
  for (const auto &p : kPatterns)
    if (name == p.name) return &p;
  return nullptr;
}

using kavren::Ramp;
using kavren::Rgb;

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

// Per-page constants of the pattern functions, computed once per page.
struct PatternContext {
  Pattern pattern;
  uint64_t w, h;    // pixels, lines
  uint64_t cell;    // checker square
  uint64_t margin;  // text margin
  uint64_t linePitch, glyphPitch;
  kavren::ColourChart chart;
};

// Every value used as a divisor is kept above zero, so even dpi 0 gives a usable context. At 600
// dpi the checker cell is 60, the margin 300, the line pitch 100 and the glyph pitch 50.
PatternContext MakeContext(const PageSpec &page) {
  PatternContext c{};
  c.pattern = page.pattern;
  c.w = PageWidth(page);
  c.h = PageHeight(page);
  uint64_t dpi = page.dpi ? page.dpi : 1;
  c.cell = dpi / 10 ? dpi / 10 : 1;
  c.margin = dpi / 2;
  c.linePitch = dpi / 6 > 2 ? dpi / 6 : 2;
  c.glyphPitch = dpi / 12 > 2 ? dpi / 12 : 2;
  c.chart = kavren::MakeColourChart(c.w, c.h, page.dpi);
  return c;
}

// Mixes a text cell's row and column into repeatable bits; there is no seed or state, so the same
// cell gets the same glyph on every call. Unsigned wraparound in the products is intended, and the
// shifts fold high bits down into the 32 that are kept.
uint32_t Hash(uint64_t a, uint64_t b) {
  uint64_t v = a * 0x9E3779B97F4A7C15ull ^ (b + 0x632BE59BD9B4E019ull);
  v ^= v >> 29;
  v *= 0xBF58476D1CE4E5B9ull;
  v ^= v >> 32;
  return static_cast<uint32_t>(v);
}

// Black glyph-like blocks on white, in lines between half-inch margins.
Rgb TextPixel(const PatternContext &c, uint64_t x, uint64_t y) {
  // The margin is added to x and y, not subtracted from the page size, because the unsigned
  // subtraction would wrap on a page smaller than its margin. With w = 100 and margin = 300 every
  // pixel is simply white.
  if (x < c.margin || y < c.margin || x + c.margin >= c.w || y + c.margin >= c.h) return kWhite;
  uint64_t row = (y - c.margin) / c.linePitch, col = (x - c.margin) / c.glyphPitch;
  uint64_t ly = (y - c.margin) % c.linePitch, lx = (x - c.margin) % c.glyphPitch;
  uint64_t top = c.linePitch / 4, bottom = c.linePitch * 3 / 4;
  uint64_t left = c.glyphPitch / 8, right = c.glyphPitch * 7 / 8;
  if (ly < top || ly >= bottom || lx < left || lx >= right) return kWhite;
  uint32_t h = Hash(row, col);
  if (h % 7 == 0) return kWhite;  // a space
  // Splits the box into 3 by 4 blocks, each inked by its own hash bit from 3 to 14. At 600 dpi, lx
  // = 30 and ly = 60 give sx = 24 * 3 / 37 = 1 and sy = 35 * 4 / 50 = 2, hence bit 10.
  uint64_t sx = (lx - left) * 3 / (right - left), sy = (ly - top) * 4 / (bottom - top);
  return ((h >> (3 + sx + 3 * sy)) & 1) ? kBlack : kWhite;
}

Rgb PixelRgb(const PatternContext &c, uint64_t x, uint64_t y) {
  switch (c.pattern) {
    case Pattern::White:
      return kWhite;
    case Pattern::Black:
      return kBlack;
    case Pattern::Gradient: {
      unsigned char v = Ramp(x, c.w);
      return {v, v, v};
    }
    case Pattern::Bars:
      return kavren::ColourBarAt(c.w, x);
    case Pattern::Checker:
      // The top left square is white. With a cell of 60, pixel (60, 0) sums to 1 and is black,
      // while (60, 60) sums to 2 and is white again.
      return ((x / c.cell + y / c.cell) & 1) ? kBlack : kWhite;
    case Pattern::Photo: {
      unsigned char r = Ramp(x, c.w), g = Ramp(y, c.h);
      return {r, g, static_cast<unsigned char>(255 - (r + g) / 2)};
    }
    case Pattern::Text:
      return TextPixel(c, x, y);
    case Pattern::Chart:
      return kavren::ChartPixel(c.chart, x, y);
    case Pattern::Dot:
      // The last pixel of the page is one step off white in blue. Grey truncates, so it still
      // differs on a grey page: 254886 / 1000 = 254 against 255.
      return (x + 1 == c.w && y + 1 == c.h) ? Rgb{255, 255, 254} : kWhite;
  }
  return kWhite;
}

// The weights add up to 1000, so white stays exactly 255 and black 0.
unsigned char Grey(Rgb p) {
  return static_cast<unsigned char>((p.r * 299u + p.g * 587u + p.b * 114u) / 1000u);
}

// Fills one line (PageBytesPerLine bytes) into buf.
void FillLine(const PageSpec &page, const PatternContext &c, uint64_t y, unsigned char *buf,
              size_t bpl) {
  const unsigned channels = page.bitsPerPixel == 8 ? 1 : 3;
  const uint64_t pixelBytes = c.w * channels;
  // An overridden line length can be shorter or longer than the pixels need; the smaller of the
  // two bounds the loop, and the fill below leaves any surplus white.
  const uint64_t n = pixelBytes < bpl ? pixelBytes : bpl;
  std::memset(buf, 0xFF, bpl);
  uint64_t x = 0;
  for (uint64_t i = 0; i < n; i += channels, ++x) {
    Rgb p = PixelRgb(c, x, y);
    const unsigned char px[3] = {p.r, p.g, p.b};
    if (channels == 1) {
      buf[i] = Grey(p);
    } else {
      // The second bound cuts a pixel that does not fit whole: with 4 bytes per line, pixel 1
      // stores only its red byte.
      for (uint64_t k = 0; k < channels && i + k < n; ++k) buf[i + k] = px[k];
    }
  }
}

// Patterns whose lines are all the same (Dot: all but the last).
bool RowInvariant(Pattern p) {
  return p == Pattern::White || p == Pattern::Black || p == Pattern::Gradient ||
         p == Pattern::Bars || p == Pattern::Dot;
}

bool ParseNumber(std::string_view text, uint64_t max, uint64_t *out) {
  // Twelve digits keep v below 10^12, so the loop cannot overflow 64 bits before the check against
  // max. Leading zeros count towards the limit.
  if (text.empty() || text.size() > 12) return false;
  uint64_t v = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    v = v * 10 + static_cast<uint64_t>(ch - '0');
  }
  if (v > max) return false;
  *out = v;
  return true;
}

void FillHeader(const PageSpec &page, cups_page_header2_t *h) {
  // Fields not set below must be zero, among them the first two values of cupsImagingBBox.
  std::memset(h, 0, sizeof(*h));
  std::snprintf(h->MediaClass, sizeof(h->MediaClass), "PwgRaster");
  h->HWResolution[0] = h->HWResolution[1] = page.dpi;
  h->PageSize[0] = page.widthPt;
  h->PageSize[1] = page.lengthPt;
  h->ImagingBoundingBox[0] = 0;
  h->ImagingBoundingBox[1] = 0;
  h->ImagingBoundingBox[2] = page.widthPt;
  h->ImagingBoundingBox[3] = page.lengthPt;
  h->NumCopies = page.numCopies;
  h->Collate = page.collate ? CUPS_TRUE : CUPS_FALSE;
  h->cupsMediaType = page.mediaType;
  // Overrides change only the pixel dimensions and line length, while the page size in points
  // keeps its own values: with h=40 a letter page still says 792 points but has 40 lines.
  h->cupsWidth = PageWidth(page);
  h->cupsHeight = PageHeight(page);
  h->cupsBitsPerColor = 8;
  h->cupsBitsPerPixel = page.bitsPerPixel;
  h->cupsBytesPerLine = PageBytesPerLine(page);
  h->cupsColorOrder = CUPS_ORDER_CHUNKED;
  h->cupsColorSpace = page.bitsPerPixel == 8 ? CUPS_CSPACE_SW : CUPS_CSPACE_RGB;
  h->cupsNumColors = page.bitsPerPixel == 8 ? 1 : 3;
  h->cupsPageSize[0] = static_cast<float>(page.widthPt);
  h->cupsPageSize[1] = static_cast<float>(page.lengthPt);
  h->cupsImagingBBox[2] = static_cast<float>(page.widthPt);
  h->cupsImagingBBox[3] = static_cast<float>(page.lengthPt);
}

struct RasterCloser {
  void operator()(cups_raster_t *r) const { cupsRasterClose(r); }
};

struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};

}  // namespace

unsigned PageWidth(const PageSpec &page) {
  // Zero is a real override and gives an empty dimension; only a negative value means "derive it".
  if (page.width >= 0) return static_cast<unsigned>(page.width);
  // Widened to 64 bits because points times dpi can exceed 32 bits. The division rounds down: 612
  // * 600 / 72 = 5100, and 595 points give 4958.
  return static_cast<unsigned>(uint64_t{page.widthPt} * page.dpi / 72);
}

unsigned PageHeight(const PageSpec &page) {
  if (page.height >= 0) return static_cast<unsigned>(page.height);
  return static_cast<unsigned>(uint64_t{page.lengthPt} * page.dpi / 72);
}

unsigned PageBytesPerLine(const PageSpec &page) {
  if (page.bytesPerLine >= 0) return static_cast<unsigned>(page.bytesPerLine);
  // Builds on the effective width, so a width override also changes the line length unless bpl is
  // given: 5100 * 24 / 8 = 15300.
  return static_cast<unsigned>(uint64_t{PageWidth(page)} * page.bitsPerPixel / 8);
}

const char *PatternName(Pattern pattern) {
  for (const auto &p : kPatterns)
    if (p.pattern == pattern) return p.name;
  return "?";
}

bool ParsePageSpec(const std::string &text, PageSpec *out, std::string *err) {
  // Items are collected in a local copy that starts from the defaults and is handed over only at
  // the end, which keeps *out intact on errors. They apply from left to right, so "a4,w=100" keeps
  // the A4 length with a width of 100 points.
  PageSpec page;
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    // A trailing comma leaves rest empty and ends the loop without error, while a leading or
    // doubled comma yields an empty item and is refused. An empty text gives the default page.
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (item.empty()) {
      *err = "empty item in page description \"" + text + "\"";
      return false;
    }
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      if (const product::Paper *p = FindPaper(item)) {
        page.widthPt = p->widthPt;
        page.lengthPt = p->lengthPt;
      } else if (const PatternEntry *pat = FindPattern(item)) {
        page.pattern = pat->pattern;
      } else if (item == "grey" || item == "gray") {
        page.bitsPerPixel = 8;
      } else if (item == "rgb") {
        page.bitsPerPixel = 24;
      } else {
        *err = "unknown word \"" + std::string(item) + "\"";
        return false;
      }
      continue;
    }
    std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
    if (key == "pattern") {
      const PatternEntry *pat = FindPattern(value);
      if (!pat) {
        *err = "unknown pattern \"" + std::string(value) + "\"";
        return false;
      }
      page.pattern = pat->pattern;
      continue;
    }
    constexpr uint64_t kU32 = 0xFFFFFFFFu, kI32 = 0x7FFFFFFF;
    uint64_t v = 0;
    // These three are stored as int with negative meaning "not set", so they are limited to the
    // int range. The number is checked before the key, so "foo=x" reports a bad value and "foo=1"
    // an unknown key.
    bool isOverride = key == "h" || key == "width" || key == "bpl";
    if (!ParseNumber(value, isOverride ? kI32 : kU32, &v)) {
      *err = "bad value \"" + std::string(value) + "\" for " + std::string(key);
      return false;
    }
    auto u = static_cast<unsigned>(v);
    // "w" and "l" are in points, whereas "width" and "h" further down are in pixels and lines.
    if (key == "w") {
      page.widthPt = u;
    } else if (key == "l") {
      page.lengthPt = u;
    } else if (key == "dpi") {
      page.dpi = u;
    } else if (key == "bpp") {
      if (v != 8 && v != 24) {
        *err = "bpp must be 8 or 24, not " + std::string(value);
        return false;
      }
      page.bitsPerPixel = u;
    } else if (key == "copies") {
      page.numCopies = u;
    } else if (key == "collate") {
      if (v > 1) {
        *err = "collate must be 0 or 1, not " + std::string(value);
        return false;
      }
      page.collate = v == 1;
    } else if (key == "media") {
      page.mediaType = u;
    } else if (key == "h") {
      page.height = static_cast<int>(v);
    } else if (key == "width") {
      page.width = static_cast<int>(v);
    } else if (key == "bpl") {
      page.bytesPerLine = static_cast<int>(v);
    } else {
      *err = "unknown key \"" + std::string(key) + "\"";
      return false;
    }
  }
  *out = page;
  return true;
}

void PagePixel(const PageSpec &page, unsigned x, unsigned y, unsigned char *out) {
  // The context is rebuilt on every call; for whole lines PageLine builds it once.
  PatternContext c = MakeContext(page);
  Rgb p = PixelRgb(c, x, y);
  if (page.bitsPerPixel == 8) {
    out[0] = Grey(p);
  } else {
    out[0] = p.r;
    out[1] = p.g;
    out[2] = p.b;
  }
}

std::vector<unsigned char> PageLine(const PageSpec &page, unsigned y) {
  std::vector<unsigned char> line(PageBytesPerLine(page));
  if (!line.empty()) FillLine(page, MakeContext(page), y, line.data(), line.size());
  return line;
}

bool WriteRasterFd(int fd, const std::vector<PageSpec> &pages, std::string *err,
                   RasterFormat format) {
  const cups_mode_t mode =
      format == RasterFormat::kV2Compressed ? CUPS_RASTER_WRITE_COMPRESSED : CUPS_RASTER_WRITE;
  // Closes the raster stream on every return path, while fd stays with the caller.
  std::unique_ptr<cups_raster_t, RasterCloser> raster(cupsRasterOpen(fd, mode));
  if (!raster) {
    *err = "cupsRasterOpen failed";
    return false;
  }
  std::vector<unsigned char> line;
  for (size_t n = 0; n < pages.size(); ++n) {
    const PageSpec &page = pages[n];
    cups_page_header2_t header;
    FillHeader(page, &header);
    if (!cupsRasterWriteHeader2(raster.get(), &header)) {
      *err = "cupsRasterWriteHeader2 failed on page " + std::to_string(n + 1);
      return false;
    }
    const PatternContext c = MakeContext(page);
    const size_t bpl = header.cupsBytesPerLine;
    line.resize(bpl);
    const bool invariant = RowInvariant(page.pattern);
    for (uint64_t y = 0; y < header.cupsHeight; ++y) {
      bool lastDotLine = page.pattern == Pattern::Dot && y + 1 == header.cupsHeight;
      if (bpl && (y == 0 || !invariant || lastDotLine)) FillLine(page, c, y, line.data(), bpl);
      // With zero bytes per line the page consists of its header alone. A count below the
      // requested one is a failure.
      if (bpl &&
          cupsRasterWritePixels(raster.get(), line.data(), static_cast<unsigned>(bpl)) < bpl) {
        *err = "cupsRasterWritePixels failed on page " + std::to_string(n + 1) + " line " +
               std::to_string(y) + ": " + std::strerror(errno);
        return false;
      }
    }
  }
  return true;
}

bool WriteRasterFile(const std::string &path, const std::vector<PageSpec> &pages,
                     std::string *err) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *err = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  bool ok = WriteRasterFd(fd, pages, err);
  // The descriptor is closed even after a failed write, but a close error is reported only if the
  // write succeeded, so the first message survives. Some write errors surface only at close.
  if (::close(fd) != 0 && ok) {
    *err = "cannot write " + path + ": " + std::strerror(errno);
    ok = false;
  }
  return ok;
}

std::string RasterToString(const std::vector<PageSpec> &pages, RasterFormat format) {
  // WriteRasterFd needs a descriptor, so the stream goes through a temporary file that vanishes
  // when f is closed. Only the raw descriptor is used, so no stdio buffer gets in the way.
  std::unique_ptr<std::FILE, FileCloser> f(std::tmpfile());
  if (!f) return {};
  std::string err;
  int fd = fileno(f.get());
  if (!WriteRasterFd(fd, pages, &err, format)) return {};
  // Writing leaves the offset at the end; the size is taken there, and the rewind is needed before
  // reading back.
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0 || ::lseek(fd, 0, SEEK_SET) != 0) return {};
  std::string data(static_cast<size_t>(size), '\0');
  size_t got = 0;
  while (got < data.size()) {
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // Reaching the end before the expected size counts as failure too, otherwise the rest of data
    // would stay zero bytes.
    if (n <= 0) return {};
    got += static_cast<size_t>(n);
  }
  return data;
}

}  // namespace qx
