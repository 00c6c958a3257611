// SPDX-License-Identifier: Apache-2.0
// The printer application's pure parts: model table and device-ID auto-add, IPP attributes to
// the filter's PPD choices, the filter's status lines, format detection and path choice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include "app_paths.h"
#include "dnssd_txt.h"
#include "driver.h"
#include "filter_messages.h"
#include "image_documents.h"
#include "job_options.h"
#include "job_resolution.h"
#include "models.h"
#include "paths.h"
#include "pipe_capacity.h"
#include "printer_uuids.h"
#include "raster_documents.h"
#include "raster_writer.h"
#include "state_file.h"
#include "test_page.h"
#include "uri_security.h"

namespace {

// Most tests here run a table of inputs and expected results through one kpa function, with the
// row's name or value in the failure message. The job option tests share a path: BaseOptions makes
// a plain Letter job, a row changes part of it, BuildFilterOptions turns it into an option string,
// and Has looks for one whole word in that string. PapplOptions does the same for resolution
// tests, making both the input and the expected header. Where real data matters, the tests read
// the PPDs in kt::PpdDir(), write to temporary directories or fill a real pipe.
TEST(PrinterAppModels, EveryModelHasItsPpdAndAUniqueDriver) {
  std::set<std::string> drivers;
  for (const kpa::Model &m : kpa::Models()) {
    // insert() returns false in second for a name already in the set, so a duplicate is reported
    // by its own name and not just as a wrong total at the end.
    EXPECT_TRUE(drivers.insert(m.driver).second) << m.driver;
    EXPECT_TRUE(std::ifstream(kt::PpdDir() + "/" + m.ppd).good()) << m.ppd;
    // The shortest ID that should work: manufacturer and model only, without a CMD field. Each
    // model's deviceModel has to lead back to its own driver.
    EXPECT_EQ(m.driver, std::string(kpa::DriverForDeviceId(std::string("MFG:Kavren;MDL:") +
                                                           m.deviceModel + ";")));
  }
  // A fixed number, so adding or removing a model means changing it here too. It counts distinct
  // driver names.
  EXPECT_EQ(13u, drivers.size());
}

// The driver list gives each driver its model's device ID (the PPD's 1284DeviceID), which leads
// back to that driver.
TEST(PrinterAppModels, DriverListDeviceIdsAddTheirOwnDriver) {
  ASSERT_EQ(kpa::DriverList().size(), kpa::Models().size());
  for (const pappl_pr_driver_t &d : kpa::DriverList()) {
    // Stops the test on a null ID, because strstr below needs a real string.
    ASSERT_NE(d.device_id, nullptr) << d.name;
    EXPECT_STREQ(kpa::DriverForDeviceId(d.device_id), d.name) << d.device_id;
    // The leading and closing semicolons make this match a whole CMD field that follows another
    // field.
    EXPECT_NE(std::strstr(d.device_id, ";CMD:PJL,QXPL;"), nullptr) << d.device_id;
  }
}

// The rows fix how loose the matching is: the long key names MANUFACTURER and MODEL work, case and
// a space after a semicolon are ignored, the maker's name may be repeated in the model, and
// "TX410WPro" matches without its space. An unknown model, another maker, a missing maker and an
// empty ID each give nullptr.
TEST(PrinterAppModels, AutoAddByDeviceId) {
  struct Case {
    const char *id;
    const char *driver;  // nullptr: not ours
  } cases[] = {
      {"MFG:Kavren;MDL:TX460W;CMD:QXPL;", "kavren_tx460w"},
      {"MANUFACTURER:KAVREN;MODEL:tx460w;", "kavren_tx460w"},
      {"mfg:kavren; mdl:Kavren TX410W Pro;", "kavren_tx410w_pro"},
      {"MFG:Kavren;MDL:TX410WPro;", "kavren_tx410w_pro"},
      {"MFG:Kavren;MDL:PB260;", "kavren_pb260"},
      {"MFG:Kavren;MDL:TX999;", nullptr},
      {"MFG:Other;MDL:TX460W;", nullptr},
      {"MDL:TX460W;", nullptr},
      {"", nullptr},
  };
  for (const Case &c : cases) {
    const char *got = kpa::DriverForDeviceId(c.id);
    // EXPECT_STREQ takes null pointers: two nulls are equal, and a null never equals a string, so
    // the nullptr rows need no separate branch.
    EXPECT_STREQ(c.driver, got) << c.id;
  }
}

pappl_pr_options_t BaseOptions() {
  pappl_pr_options_t o;
  // Zeroing comes first, so whatever is not set below is 0 or null, including num_vendor: a base
  // job carries no vendor options.
  std::memset(&o, 0, sizeof o);
  std::strcpy(o.media.size_name, "na_letter_8.5x11in");
  // Media sizes are in hundredths of a millimetre, 2540 to the inch: 8.5 in is 21590 and 11 in is
  // 27940.
  o.media.size_width = 21590;
  o.media.size_length = 27940;
  std::strcpy(o.media.type, "stationery");
  o.copies = 1;
  o.print_color_mode = PAPPL_COLOR_MODE_COLOR;
  o.printer_resolution[0] = o.printer_resolution[1] = 600;
  o.sides = PAPPL_SIDES_ONE_SIDED;
  o.orientation_requested = IPP_ORIENT_PORTRAIT;
  return o;
}

bool Has(const std::string &options, const std::string &item) {
  // Padding both strings with spaces makes the search match whole words, including the first and
  // the last. "TonerMode=2" is not found in "TonerMode=20".
  return (" " + options + " ").find(" " + item + " ") != std::string::npos;
}

// Each row starts from the base job, so an empty change tests a default. Two rows show less
// obvious rules: a media type without a counterpart falls back to Plain, and setting just the
// first of the two resolution values to 1200 is enough for 1200x1200dpi.
TEST(PrinterAppOptions, StandardAttributesMapToPpdChoices) {
  struct Case {
    const char *name;
    // The lambdas capture nothing, so they convert to this plain function pointer.
    void (*change)(pappl_pr_options_t *);
    const char *expect;
  } cases[] = {
      {"defaults", [](pappl_pr_options_t *) {}, "PageSize=Letter"},
      {"A4",
       [](pappl_pr_options_t *o) {
         o->media.size_width = 21000;
         o->media.size_length = 29700;
       },
       "PageSize=A4"},
      {"A5 long edge first",
       [](pappl_pr_options_t *o) {
         // A5 is 148 by 210 mm; here the width is the longer side, which the PPD has as a separate
         // choice and not as a rotated A5.
         o->media.size_width = 21000;
         o->media.size_length = 14800;
       },
       "PageSize=A5LEF"},
      {"custom",
       [](pappl_pr_options_t *o) {
         // Custom sizes are passed in points, 72 to the inch: 10000 / 2540 * 72 is 283.46 and
         // 15000 / 2540 * 72 is 425.2, giving 283x425.
         o->media.size_width = 10000;
         o->media.size_length = 15000;
       },
       "PageSize=Custom.283x425"},
      {"thick", [](pappl_pr_options_t *o) { std::strcpy(o->media.type, "stationery-heavyweight"); },
       "MediaType=Thick"},
      {"covers", [](pappl_pr_options_t *o) { std::strcpy(o->media.type, "cardstock"); },
       "MediaType=Covers"},
      {"unknown type", [](pappl_pr_options_t *o) { std::strcpy(o->media.type, "photographic"); },
       "MediaType=Plain"},
      {"colour", [](pappl_pr_options_t *) {}, "ColorModel=RGB"},
      {"monochrome",
       [](pappl_pr_options_t *o) { o->print_color_mode = PAPPL_COLOR_MODE_MONOCHROME; },
       "ColorModel=Gray"},
      {"600 dpi", [](pappl_pr_options_t *) {}, "Resolution=600x600dpi"},
      {"1200 dpi", [](pappl_pr_options_t *o) { o->printer_resolution[0] = 1200; },
       "Resolution=1200x1200dpi"},
      {"one-sided", [](pappl_pr_options_t *) {}, "Duplex=None"},
      {"long edge", [](pappl_pr_options_t *o) { o->sides = PAPPL_SIDES_TWO_SIDED_LONG_EDGE; },
       "Duplex=DuplexNoTumble"},
      {"short edge", [](pappl_pr_options_t *o) { o->sides = PAPPL_SIDES_TWO_SIDED_SHORT_EDGE; },
       "Duplex=DuplexTumble"},
      {"landscape", [](pappl_pr_options_t *o) { o->orientation_requested = IPP_ORIENT_LANDSCAPE; },
       "orientation-requested=4"},
  };
  for (const Case &c : cases) {
    pappl_pr_options_t o = BaseOptions();
    c.change(&o);
    kpa::FilterJobOptions f = kpa::BuildFilterOptions(o, true);
    // An empty error means the job was accepted; the next test relies on the opposite.
    EXPECT_EQ("", f.error) << c.name;
    EXPECT_TRUE(Has(f.options, c.expect)) << c.name << ": " << f.options;
  }
}

TEST(PrinterAppOptions, SizesOutsideThePpdRangeAreRefused) {
  // The first size is narrower and the second shorter than the 7620 by 12700 minimum checked
  // below; the last two go past the upper end of the range.
  for (auto [w, l] : {std::pair{5000, 15000}, {10000, 10000}, {22000, 30000}, {21590, 40000}}) {
    pappl_pr_options_t o = BaseOptions();
    o.media.size_width = w;
    o.media.size_length = l;
    kpa::FilterJobOptions f = kpa::BuildFilterOptions(o, true);
    EXPECT_NE("", f.error) << w << "x" << l;
  }
  pappl_pr_options_t outside = BaseOptions();
  outside.media.size_width = 5000;
  // A page size passed as the third argument replaces the one worked out from the media, so the
  // width of 5000, refused in the loop above, causes no error here.
  kpa::FilterJobOptions given = kpa::BuildFilterOptions(outside, true, "A6");  // from the raster
  EXPECT_EQ("", given.error);
  EXPECT_TRUE(Has(given.options, "PageSize=A6")) << given.options;
  // 7620 is 3 in, or 216 points, and 12700 is 5 in, or 360 points. Both limits are themselves
  // allowed.
  EXPECT_EQ("Custom.216x360", kpa::PageSizeChoice(7620, 12700));  // the smallest
  // Legal is 21590 by 35560. The length here is 40 units, or 0.4 mm, too long and still gets the
  // name instead of a Custom size.
  EXPECT_EQ("Legal", kpa::PageSizeChoice(21590, 35600));          // within 1 mm of a named size
  EXPECT_EQ("Legal", kpa::PageSizeChoice(21590, 35560));
}

TEST(PrinterAppOptions, CopiesAndCollation) {
  pappl_pr_options_t o = BaseOptions();
  o.copies = 3;
  kpa::FilterJobOptions collated = kpa::BuildFilterOptions(o, true);
  // The copy count comes back in its own field, while collation appears both as a word in the
  // options and as a field.
  EXPECT_EQ(3, collated.copies);
  EXPECT_TRUE(Has(collated.options, "Collate=True"));
  kpa::FilterJobOptions uncollated = kpa::BuildFilterOptions(o, false);
  EXPECT_TRUE(Has(uncollated.options, "Collate=False"));
  EXPECT_FALSE(uncollated.collate);
}

// Covers names, words and number ranges. A value outside an option's choices is dropped without an
// error: brightness takes -20 but not 15, and the density options take -3 but not 4 or "x".
// Positive densities gain a sign, so 2 becomes +2.
TEST(PrinterAppOptions, VendorAttributesMapToTheDriversChoices) {
  struct Case {
    const char *name, *value, *expect;  // expect "" : not passed on
  } cases[] = {
      {"toner-saving", "level-2", "TonerMode=2"},
      {"toner-saving", "level-9", ""},
      {"gray-with-black-toner", "true", "GrayGuarantee=ON"},
      {"image-type", "posters", "ImageType=POP"},
      {"halftone-screen", "fineness", "Screen=Fineness"},
      {"halftone-screen", "standard", ""},  // no longer offered: it is auto's screen
      {"color-matching", "complementary", "IAM=Complementary"},
      {"brightness", "-20", "StpBrightness=-20"},
      {"brightness", "15", ""},
      {"contrast-image", "25", "Contrastimage=25"},
      {"chroma-image", "-100", "Chromaimage=-100"},
      {"chroma-text", "-100", ""},  // one contrast and one chroma for every object
      {"cyan-high-density", "2", "KRColorDensityCyanHigh=+2"},
      {"black-low-density", "-3", "KRColorDensityBlackLow=-3"},
      {"black-low-density", "4", ""},
      {"black-low-density", "x", ""},
      {"skip-blank-pages", "true", "KRSaveBlankSheet=true"},
      {"rotate-180", "false", "ImageRotation=false"},
      {"unknown-option", "1", ""},
  };
  for (const Case &c : cases) {
    pappl_pr_options_t o = BaseOptions();
    // cups_option_t has non-const pointers, hence the casts. The job only points at this local
    // option, so it must stay alive until BuildFilterOptions has returned.
    cups_option_t vendor{const_cast<char *>(c.name), const_cast<char *>(c.value)};
    o.num_vendor = 1;
    o.vendor = &vendor;
    kpa::FilterJobOptions f = kpa::BuildFilterOptions(o, true);
    pappl_pr_options_t plain = BaseOptions();
    // The options of the same job without the vendor attribute. A dropped value must give exactly
    // this string, which also catches it being passed on under some unexpected keyword.
    std::string base = kpa::BuildFilterOptions(plain, true).options;
    if (*c.expect)
      EXPECT_TRUE(Has(f.options, c.expect)) << c.name << "=" << c.value << ": " << f.options;
    else
      EXPECT_EQ(base, f.options) << c.name << "=" << c.value;
  }
}

TEST(PrinterAppOptions, VendorAttributesNameRealPpdChoices) {
  // Every choice a vendor attribute can produce exists in the shipped PPD.
  std::string ppd = kt::ReadFile(kt::PpdDir() + "/kavren-tx460w.ppd");
  for (const kpa::VendorOption &v : kpa::VendorOptions()) {
    // An option may have named choices, a list of integers or both; the two are joined as the text
    // a client would send.
    std::vector<std::string> values;
    for (const auto &c : v.choices) values.push_back(c.ipp);
    for (int i : v.values) values.push_back(std::to_string(i));
    for (const auto &value : values) {
      std::string choice = kpa::VendorChoiceFor(v, value);
      // PPD choice lines read "*Keyword choice/Text", so the slash ends the choice: a search for
      // choice 2 cannot succeed on a choice 20.
      EXPECT_NE(std::string::npos, ppd.find("*" + std::string(v.keyword) + " " + choice + "/"))
          << v.name << "=" << value << " -> " << choice;
    }
  }
}

TEST(PrinterAppOptions, VendorDefaultsAreThePpdDefaults) {
  // A job without vendor attributes prints as a CUPS queue with the PPD's defaults would.
  std::string ppd = kt::ReadFile(kt::PpdDir() + "/kavren-tx460w.ppd");
  for (const kpa::VendorOption &v : kpa::VendorOptions()) {
    ASSERT_NE(nullptr, v.defaultValue) << v.name;
    // The default must also be among the values the option advertises as supported, besides having
    // a matching PPD choice.
    EXPECT_TRUE(kpa::VendorDefaultSupported(v, v.defaultValue)) << v.name;
    const std::string choice = kpa::VendorChoiceFor(v, v.defaultValue);
    // The newline ends the value, so a default of 1 does not match a PPD line whose default is 10.
    EXPECT_NE(std::string::npos,
              ppd.find("*Default" + std::string(v.keyword) + ": " + choice + "\n"))
        << v.name << "=" << v.defaultValue << " -> " << choice;
  }
}

// The state file as PAPPL writes it: a job printing when the server ended is pending again,
// every other line and every value (quotes, backslashes) stays as it was.
// The options PAPPL makes for a job: the header of cupsRasterInitPWGHeader at dpi with PAPPL's
// image box for the media's margins.
pappl_pr_options_t PapplOptions(const pwg_media_t *size, const char *type, int dpi,
                                ipp_quality_t quality, int rightMargin) {
  // Value initialisation leaves the left, top and bottom margins at 0; the right one is the only
  // margin a caller can choose.
  pappl_pr_options_t o{};
  std::snprintf(o.media.size_name, sizeof o.media.size_name, "%s", size->pwg);
  o.media.size_width = size->width;
  o.media.size_length = size->length;
  o.media.right_margin = rightMargin;
  o.print_quality = quality;
  o.printer_resolution[0] = o.printer_resolution[1] = dpi;
  // The size, type and resolution fill the header first, since the image box below is computed
  // from its cupsWidth and cupsHeight.
  cupsRasterInitPWGHeader(&o.header, const_cast<pwg_media_t *>(size), type, dpi, dpi, "one-sided",
                          "normal");
  // PAPPL 1.3's image box: left, top, right and bottom edge from the four margins.
  o.header.cupsInteger[CUPS_RASTER_PWG_ImageBoxLeft] = 0;
  o.header.cupsInteger[CUPS_RASTER_PWG_ImageBoxTop] = o.header.cupsHeight;
  // The margin is in hundredths of a millimetre and the division drops the fraction: 838 at 600
  // dpi is 197 pixels, at 1200 dpi 395 and not twice 197. A header moved to another resolution
  // therefore needs its box computed afresh, not scaled.
  o.header.cupsInteger[CUPS_RASTER_PWG_ImageBoxRight] =
      o.header.cupsWidth - static_cast<unsigned>(rightMargin) * static_cast<unsigned>(dpi) / 2540;
  o.header.cupsInteger[CUPS_RASTER_PWG_ImageBoxBottom] = 0;
  return o;
}

// Draft and normal print at 600 dpi, high at 1200, a job's own resolution stays, and the
// margins are the sheet's at least; the header then equals the one libcups and PAPPL make at
// that resolution for those margins, for every size and both raster types.
TEST(PrinterAppResolution, QualityChoosesTheResolutionAndTheHeaderFollows) {
  // In a row with resolutionGiven false the quality decides, so 1200 with normal quality drops to
  // 600. With it true the quality is ignored: draft stays at 1200 and high stays at 600.
  struct Case {
    int papplDpi;  // what PAPPL chose
    ipp_quality_t quality;
    bool resolutionGiven;
    int dpi;  // what the job prints at
  } cases[] = {{600, IPP_QUALITY_DRAFT, false, 600},
               {1200, IPP_QUALITY_NORMAL, false, 600},
               {1200, IPP_QUALITY_HIGH, false, 1200},
               {1200, IPP_QUALITY_DRAFT, true, 1200},
               {600, IPP_QUALITY_HIGH, true, 600}};
  std::vector<const pwg_media_t *> sizes;
  for (const kpa::MediaSize &m : kpa::MediaSizes()) sizes.push_back(pwgMediaForPWG(m.pwg));
  // A size without a standard name, to cover custom media as well. libcups keeps a custom size in
  // per-thread storage that the next custom lookup reuses, so the list can hold just one such
  // pointer.
  sizes.push_back(pwgMediaForPWG("custom_kv_100x150mm"));
  for (const pwg_media_t *size : sizes) {
    ASSERT_NE(nullptr, size);
    for (const char *type : {"sgray_8", "srgb_8"})
      for (const Case &c : cases)
        for (int asked : {0, 2000}) {  // a job's margin below and above the sheet's 838
          const std::string what = std::string(size->pwg) + " " + type + " " +
                                   std::to_string(c.papplDpi) + " q" + std::to_string(c.quality) +
                                   " margin " + std::to_string(asked);
          pappl_pr_options_t o = PapplOptions(size, type, c.papplDpi, c.quality, asked);
          kpa::AdjustJobOptions(&o, c.resolutionGiven);
          EXPECT_EQ(c.dpi, o.printer_resolution[0]) << what;
          EXPECT_EQ(c.dpi, o.printer_resolution[1]) << what;
          // 838 is 8.38 mm. A requested 0 is raised to it, while 2000 is already larger and stays.
          const int right = std::max(asked, 838);
          EXPECT_EQ(right, o.media.right_margin) << what;
          EXPECT_EQ(0, o.media.left_margin + o.media.top_margin + o.media.bottom_margin) << what;
          // Built from scratch with the expected resolution and margin, so it does not depend on
          // what AdjustJobOptions did to the other copy.
          const pappl_pr_options_t want = PapplOptions(size, type, c.dpi, c.quality, right);
          // Compares every byte of the header, so a field left over from the old resolution fails
          // even if no check names it.
          EXPECT_EQ(0, std::memcmp(&want.header, &o.header, sizeof o.header)) << what;
        }
  }
  EXPECT_EQ(600, kpa::QualityResolution(IPP_QUALITY_NORMAL));
}

// The state numbers are IPP job states: 3 pending, 5 processing, 9 completed. Job 7 is the only
// one in state 5, and its name holds escaped quotes and backslashes to show that values are not
// split or rewritten.
TEST(PrinterAppStateFile, InterruptedJobsArePendingAgain) {
  const std::string text =
      "NextPrinterID 2\n"
      "<Printer name=\"kv\" id=\"1\">\n"
      "Job id=\"7\" name=\"a \\\"quoted\\\" \\\\ name\" processing=\"1797664120\" "
      "state=\"5\" username=\"root\"\n"
      "Job id=\"8\" name=\"next\" state=\"3\" username=\"root\"\n"
      "Job id=\"6\" name=\"done\" state=\"9\" username=\"root\"\n"
      "</Printer>\n";
  std::vector<int> ids;
  const std::string out = kpa::RequeueInterruptedJobs(text, &ids);
  // Only the job that was changed is reported. In its line state 5 becomes 3 and the processing
  // attribute is removed, as the job is no longer being printed.
  EXPECT_EQ(std::vector<int>{7}, ids);
  EXPECT_EQ(
      "NextPrinterID 2\n"
      "<Printer name=\"kv\" id=\"1\">\n"
      "Job id=\"7\" name=\"a \\\"quoted\\\" \\\\ name\" state=\"3\" username=\"root\"\n"
      "Job id=\"8\" name=\"next\" state=\"3\" username=\"root\"\n"
      "Job id=\"6\" name=\"done\" state=\"9\" username=\"root\"\n"
      "</Printer>\n",
      out);
  ids.clear();
  // A second run over the result changes nothing and reports no job, so repeating it at every
  // start does no harm.
  EXPECT_EQ(out, kpa::RequeueInterruptedJobs(out, &ids));
  EXPECT_TRUE(ids.empty());
}

// Get-Printers answers one group per printer, each copied in turn: only the group just copied
// (the last) changes, and it keeps its other attributes.
TEST(PrinterAppUriSecurity, TheLastPrinterGroupGetsTheValues) {
  static const char *const kBoth[] = {"none", "tls"};
  ipp_t *response = ippNew();
  for (int printer = 0; printer < 2; ++printer) {
    // Both groups have the same tag, so without the separator they would run together as one
    // printer.
    if (printer) ippAddSeparator(response);
    ippAddStrings(response, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD),
                  "uri-security-supported", 2, nullptr, kBoth);
    ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_URI, "printer-uri-supported", nullptr,
                 "ipp://localhost/ipp/print/kv");
  }
  kpa::SetLastUriSecurity(response, kpa::UriSecurities(true, false, false));
  std::vector<std::string> groups(1);
  // Flattens the response into one string per group, with the attributes in their order.
  for (ipp_attribute_t *a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    char value[256];
    // A separator is an attribute without a name; it ends one group and starts the next.
    if (!ippGetName(a)) {
      groups.emplace_back();
      continue;
    }
    ippAttributeString(a, value, sizeof value);
    groups.back() += std::string(ippGetName(a)) + "=" + value + ";";
  }
  ippDelete(response);
  // In the last group uri-security-supported comes after the URI although it was added before it:
  // the old attribute is replaced by a new one at the end of the message. The first group keeps
  // its order and both values.
  EXPECT_EQ(
      (std::vector<std::string>{
          "uri-security-supported=none,tls;printer-uri-supported=ipp://localhost/ipp/print/kv;",
          "printer-uri-supported=ipp://localhost/ipp/print/kv;uri-security-supported=none;"}),
      groups);
}

// A printer's UUID across starts: the state's printers get the stored ones (one saved before
// UUIDs were kept: PAPPL's), a printer made later a new one, even under a deleted printer's
// name; what the state no longer has is dropped from the file.
TEST(PrinterAppUuids, StoredWhileLoadingNewAfterwards) {
  kt::TempDir dir("kvuuid");
  const std::string file = kpa::UuidFileFor(dir.file("state"));
  const std::string a = "urn:uuid:0b5e1f7a-6a51-4b0c-9d1e-3f1a2b3c4d5e";
  const std::string gone = "urn:uuid:1c6f2a8b-7b62-4c1d-8e2f-4a2b3c4d5e6f";
  // Two valid lines, one with a malformed UUID and one that is no entry at all. Names may contain
  // spaces, so everything after the first space is the name.
  kt::WriteFile(file, a + " office printer\n" + gone + " gone\nurn:uuid:bad kv\nnot a line\n");
  kpa::PrinterUuids uuids;
  EXPECT_FALSE(uuids.active());
  uuids.BeginLoad(file);
  // Passed as a function that supplies PAPPL's own UUID when the file has none for a printer being
  // loaded.
  const auto papplOwn = [] { return std::string("urn:uuid:8f0e64a5-0000-3000-8000-000000000001"); };
  bool saved = false;
  EXPECT_EQ(a, uuids.For("office printer", papplOwn, &saved));
  // The file does name kv, but with an invalid UUID, so that line counts as absent and PAPPL's
  // value is taken.
  EXPECT_EQ(papplOwn(), uuids.For("kv", papplOwn, &saved));
  // Ends the loading phase and writes the file. Only names asked for since BeginLoad are kept, so
  // "gone" and the two bad lines disappear.
  EXPECT_TRUE(uuids.EndLoad());
  EXPECT_EQ((kpa::UuidMap{{"office printer", a}, {"kv", papplOwn()}}),
            kpa::ParsePrinterUuids(kt::ReadFile(file)));

  // After EndLoad the same call means a newly made printer: it gets neither the UUID once stored
  // for that name nor PAPPL's, and it is saved at once.
  const std::string fresh = uuids.For("gone", papplOwn, &saved);
  EXPECT_TRUE(saved);
  EXPECT_NE(gone, fresh);
  EXPECT_NE(papplOwn(), fresh);
  EXPECT_NE(fresh, uuids.For("gone", papplOwn, &saved));  // deleted and made again
  // Office printer, kv and gone: the second UUID for "gone" replaced the first instead of adding a
  // line.
  EXPECT_EQ(3u, kpa::ParsePrinterUuids(kt::ReadFile(file)).size());
}

// PAPPL's TXT record of an IPP service as the printer advertises it: no Mopria claim, the
// model's USB manufacturer and model, everything else as PAPPL had it.
TEST(PrinterAppDnssd, TxtRecordHasTheModelsDeviceIdAndNoMopriaClaim) {
  // The result keeps this order without the Mopria entry and gets the two USB keys at the end.
  // Their values come from ty: "Kavren TX410W Pro" is split into the maker Kavren and the model
  // TX410W Pro.
  const std::vector<std::string> pappl = {"rp=ipp/print/kv",
                                          "ty=Kavren TX410W Pro",
                                          "UUID=0b5e1f7a-6a51-4b0c-9d1e-3f1a2b3c4d5e",
                                          "mopria-certified=1.3",
                                          "Color=T",
                                          "Duplex=T",
                                          "TLS=1.2",
                                          "txtvers=1"};
  EXPECT_EQ(
      (std::vector<std::string>{"rp=ipp/print/kv", "ty=Kavren TX410W Pro",
                                "UUID=0b5e1f7a-6a51-4b0c-9d1e-3f1a2b3c4d5e", "Color=T", "Duplex=T",
                                "TLS=1.2", "txtvers=1", "usb_MFG=Kavren", "usb_MDL=TX410W Pro"}),
      kpa::AdvertisedPrinterTxt(pappl));
  // A make and model that is not one of ours gets no USB keys.
  EXPECT_EQ((std::vector<std::string>{"rp=ipp/print/x", "ty=Other X1"}),
            kpa::AdvertisedPrinterTxt({"rp=ipp/print/x", "ty=Other X1", "mopria-certified=1.3"}));
  // Both conditions count: an IPP service type and an rp entry in the record. The two checks after
  // this each lack one of them.
  EXPECT_TRUE(kpa::IsPrinterIppService("_ipps._tcp", pappl));
  EXPECT_FALSE(kpa::IsPrinterIppService("_pdl-datastream._tcp", pappl));
  EXPECT_FALSE(kpa::IsPrinterIppService("_ipp._tcp", {"UUID=0b5e1f7a"}));  // no printer path
}

// The prefix decides the kind and is removed from the text, as are line ends, including "\r\n";
// spaces inside the text stay. A PAGE line without two numbers becomes Other, still without its
// prefix, and page and copies stay 0.
TEST(PrinterAppMessages, FilterLinesAreClassified) {
  struct Case {
    const char *line;
    kpa::MessageKind kind;
    const char *text;
    int page, copies;
  } cases[] = {
      {"PAGE: 2 3\n", kpa::MessageKind::Page, "2 3", 2, 3},
      {"PAGE: two", kpa::MessageKind::Other, "two", 0, 0},
      {"ERROR: Unable to load PPD\n", kpa::MessageKind::Error, "Unable to load PPD", 0, 0},
      {"INFO: Copies  : 1", kpa::MessageKind::Info, "Copies  : 1", 0, 0},
      {"DEBUG: x", kpa::MessageKind::Debug, "x", 0, 0},
      {"WARNING: y\r\n", kpa::MessageKind::Warning, "y", 0, 0},
      {"plain text", kpa::MessageKind::Other, "plain text", 0, 0},
  };
  for (const Case &c : cases) {
    kpa::FilterMessage m = kpa::ParseFilterMessage(c.line);
    EXPECT_EQ(c.kind, m.kind) << c.line;
    EXPECT_EQ(c.text, m.text) << c.line;
    EXPECT_EQ(c.page, m.page) << c.line;
    EXPECT_EQ(c.copies, m.copies) << c.line;
  }
}

TEST(PrinterAppPipes, RasterPipesAskForOneMebibyteWithinTheSystemLimit) {
  EXPECT_EQ(0, kpa::RasterPipeSize(0));  // pipe-max-size unreadable: leave the pipe alone
  EXPECT_EQ(0, kpa::RasterPipeSize(-1));
  // Below one mebibyte the system limit itself is used; above it, as in the last check, the size
  // stays at 1048576.
  EXPECT_EQ(65536, kpa::RasterPipeSize(65536));
  EXPECT_EQ(1l << 20, kpa::RasterPipeSize(1l << 20));
  EXPECT_EQ(1l << 20, kpa::RasterPipeSize(1l << 30));
}

TEST(PrinterAppPipes, WidenedPipeHoldsAMebibyteAndStillCarriesData) {
  std::ifstream limit("/proc/sys/fs/pipe-max-size");
  long max = 0;
  ASSERT_TRUE(limit >> max);
  int fds[2];
  ASSERT_EQ(0, pipe2(fds, O_CLOEXEC));
  // Only the write end is widened; the capacity belongs to the pipe, so the read end below reports
  // it too.
  kpa::WidenPipe(fds[1]);
  EXPECT_EQ(kpa::RasterPipeSize(max), fcntl(fds[0], F_GETPIPE_SZ));
  // A full widened buffer is written without a reader, then read back whole.
  fcntl(fds[1], F_SETFL, O_NONBLOCK);
  // Uses the size the kernel reports, since that is what one write can fill.
  const size_t size = static_cast<size_t>(fcntl(fds[0], F_GETPIPE_SZ));
  std::vector<unsigned char> out(size), in(size);
  // 7 is odd, so i * 7 runs through all 256 byte values before repeating, which makes lost or
  // shifted bytes show up.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(i * 7);
  // The write end is non-blocking, so a pipe smaller than expected gives a short count here
  // instead of hanging the test.
  EXPECT_EQ(static_cast<ssize_t>(size), write(fds[1], out.data(), size));
  size_t got = 0;
  // One read may return less than was asked for, so reading goes on until the whole size has
  // arrived; end of file or an error stops the test instead of looping.
  while (got < size) {
    ssize_t n = read(fds[0], in.data() + got, size - got);
    ASSERT_GT(n, 0);
    got += static_cast<size_t>(n);
  }
  EXPECT_EQ(out, in);
  close(fds[0]);
  close(fds[1]);
}

// The sync word is accepted in either byte order, as RaS3 and 3SaR. RaS2 alone does not decide:
// followed by PwgR it is PWG raster, so the bytes after the sync word matter too. Input shorter
// than the sync word is refused.
TEST(PrinterAppFormats, CupsRasterIsRecognisedButNotPwgRaster) {
  auto is = [](const char *bytes) {
    return kpa::IsCupsRaster(reinterpret_cast<const unsigned char *>(bytes), std::strlen(bytes));
  };
  EXPECT_TRUE(is("RaS3...."));
  EXPECT_TRUE(is("3SaR...."));
  EXPECT_TRUE(is("RaS2...."));
  EXPECT_FALSE(is("RaS2PwgR"));
  EXPECT_FALSE(is("%PDF-1.4"));
  EXPECT_FALSE(is("Ra"));
}

// Image headers as the decoders read them: printer_app_documents_units_test.cpp.
TEST(PrinterAppFormats, ImageSizeLimits) {
  // 16384 * 16384 * 3 is 768 MiB, under the 1024 MiB limit, and both sides equal their maximum, so
  // the side limits are inclusive.
  EXPECT_EQ("", kpa::ImageTooLargeReason(16384, 16384, 3, 1024u << 20, 16384, 16384));
  // 900 million bytes would fit in 1024 MiB; here it is the side length of 30000 that refuses the
  // image.
  EXPECT_NE("", kpa::ImageTooLargeReason(30000, 30000, 1, 1024u << 20, 16384, 16384));
  // Both sides are within 16384, but 768 million bytes exceed 256 MiB.
  EXPECT_NE("", kpa::ImageTooLargeReason(16000, 16000, 3, 256u << 20, 16384, 16384));
}

TEST(PrinterAppPaths, BuildTreeOrInstalledLayout) {
  // These variables can come from the shell running the tests and would change the paths, so they
  // are cleared before the first lookup.
  unsetenv("KAVREN_FILTER");
  unsetenv("KAVREN_PPD_DIR");
  unsetenv("KAVREN_LIBDIR");
  // The program lies below the build root /b, so the paths point into the build tree; the same
  // root with a program in /usr/sbin gives the installed paths.
  kpa::AppPaths build = kpa::ResolvePaths("/b/printer_app/kavren-printer-app", "/b");
  EXPECT_EQ("/b/rastertoqx/rastertoqx", build.filter);
  EXPECT_EQ("/b/ppd", build.ppdDir);
  EXPECT_EQ("/b/lib/kavren", build.libDir);
  kpa::AppPaths installed = kpa::ResolvePaths("/usr/sbin/kavren-printer-app", "/b");
  EXPECT_EQ(KPA_INSTALLED_FILTER, installed.filter);
  EXPECT_EQ(KPA_INSTALLED_PPDDIR, installed.ppdDir);
  // The variable wins over the installed directory. It is removed again below because the
  // environment is shared with tests run later in this process.
  setenv("KAVREN_PPD_DIR", "/custom/ppd", 1);
  EXPECT_EQ("/custom/ppd", kpa::ResolvePaths("/usr/sbin/kavren-printer-app", "/b").ppdDir);
  unsetenv("KAVREN_PPD_DIR");
}

// The test page is the raster writer's chart, Letter at 100 dpi, pixel for pixel: the two are
// drawn by the same chart code, and the PNG must read back whole.
TEST(PrinterAppTestPage, IsTheRasterWritersChartAsAReadablePng) {
  kt::TempDir dir("kpa-testpage");
  std::string err;
  ASSERT_TRUE(kpa::WriteTestPage(dir.file("page.png"), &err)) << err;
  png_image image{};
  // libpng's simplified API needs the version set before the first call and reports failures in
  // image.message.
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, dir.file("page.png").c_str()))
      << image.message;
  // Must be set after the header is read and before PNG_IMAGE_SIZE, which uses the format to size
  // the buffer: three bytes a pixel.
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
  // The row stride of 0 means rows without padding, which the pixel offset below depends on.
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;

  qx::PageSpec chart;
  chart.dpi = 100;
  chart.pattern = qx::Pattern::Chart;
  // The sizes have to agree first, because the loop takes its bounds from the image and asks the
  // chart for the same positions.
  ASSERT_EQ(qx::PageWidth(chart), image.width);
  ASSERT_EQ(qx::PageHeight(chart), image.height);
  // Counting the differing pixels gives one failure with a total instead of a message for each
  // pixel.
  std::size_t differing = 0;
  for (unsigned y = 0; y < image.height; ++y)
    for (unsigned x = 0; x < image.width; ++x) {
      unsigned char want[3];
      qx::PagePixel(chart, x, y, want);
      differing += std::memcmp(want, &pixels[(std::size_t{y} * image.width + x) * 3], 3) != 0;
    }
  EXPECT_EQ(0u, differing);
}

}  // namespace
