// SPDX-License-Identifier: Apache-2.0
// Fuzzes what a client controls before any converter runs: the input's first part is a
// document header (sniffed and admitted, checked for "%PDF-", read as Ghostscript's standard
// error); the
// rest fills a job's options (media size, type, colour, resolution, sides, copies, vendor
// attributes) that are mapped to the filter's PPD choices.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "document_admission.h"
#include "document_formats.h"
#include "ghostscript.h"
#include "job_options.h"

namespace {

struct Input {
  const std::uint8_t *p;
  std::size_t n;
  std::uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  int Int() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return static_cast<int>(v);
  }
  std::string Text() {
    std::size_t len = Byte() % 48;
    std::string s;
    while (len-- && n) s += static_cast<char>(Byte());
    return s;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Input in{data, size};
  const std::size_t headLen = std::min<std::size_t>(size, in.Byte() * 16u);
  std::string_view head(reinterpret_cast<const char *>(in.p), std::min(headLen, in.n));
  in.p += head.size();
  in.n -= head.size();
  const auto *bytes = reinterpret_cast<const unsigned char *>(head.data());
  kpa::SniffDocumentFormat(bytes, head.size());
  kpa::RefusedFormatReason(nullptr, bytes, head.size());
  const std::size_t at = kpa::PdfHeaderOffset(head);
  if (at != std::string_view::npos && head.compare(at, 5, "%PDF-") != 0) __builtin_trap();
  kpa::GhostscriptReason(head);

  pappl_pr_options_t o;
  std::memset(&o, 0, sizeof o);
  o.media.size_width = in.Int();
  o.media.size_length = in.Int();
  std::string type = in.Text();
  std::snprintf(o.media.type, sizeof o.media.type, "%s", type.c_str());
  o.print_color_mode = static_cast<pappl_color_mode_t>(in.Int());
  o.printer_resolution[0] = in.Int();
  o.sides = static_cast<pappl_sides_t>(in.Int());
  o.copies = in.Int();
  o.orientation_requested = static_cast<ipp_orient_t>(in.Int());
  std::vector<std::string> names, values;
  const int count = in.Byte() % 8;
  for (int i = 0; i < count; ++i) {
    const auto options = kpa::VendorOptions();
    names.push_back(in.Byte() % 2 ? options[in.Byte() % options.size()].name : in.Text());
    values.push_back(in.Text());
  }
  std::vector<cups_option_t> vendor(names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    vendor[i].name = names[i].data();
    vendor[i].value = values[i].data();
  }
  o.num_vendor = static_cast<int>(vendor.size());
  o.vendor = vendor.data();
  const std::string pageSize = in.Byte() % 2 ? in.Text() : std::string();
  kpa::BuildFilterOptions(o, in.Byte() % 2, pageSize);
  int w, l;
  kpa::PageSizePoints(o.media.size_width, o.media.size_length, &w, &l);
  return 0;
}
