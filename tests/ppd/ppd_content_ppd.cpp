// SPDX-License-Identifier: Apache-2.0
// The generated PPDs as cupstestppd and libcups see them: products, paper sizes, every
// option the filter reads with its choice spellings, marking of job options, and the
// raster header fields that the choices' PostScript code sets.
#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "paths.h"
#include "process.h"

namespace {

// The unique_ptr runs this only for a non-null pointer, so a failed open closes nothing. ppdClose
// frees the whole tree, so the attribute, option, choice and size pointers that the tests take
// from a PPD are valid only while its PpdPtr lives.
struct PpdCloser {
  void operator()(ppd_file_t *ppd) const { ppdClose(ppd); }
};
using PpdPtr = std::unique_ptr<ppd_file_t, PpdCloser>;

// Returns an empty pointer when libcups cannot load the file. The failure recorded here is
// non-fatal, because the function returns a value and so cannot use the ASSERT macros. Each caller
// therefore follows up with ASSERT_TRUE(ppd) before it touches the PPD.
PpdPtr OpenPpd(const std::string &path) {
  PpdPtr ppd(ppdOpenFile(path.c_str()));
  if (!ppd) {
    int line = 0;
    // ppdLastError describes the latest open, so it has to be asked before another PPD is opened.
    ppd_status_t status = ppdLastError(&line);
    ADD_FAILURE() << path << ": " << ppdErrorString(status) << " on line " << line;
  }
  return ppd;
}

// One generated PPD and what sets it apart. The product string keeps the parentheses of the PPD's
// Product attribute, and the device ID test cuts the model name out of it.
struct ProductRow {
  const char *file;  // relative to the PPD directory of the build
  const char *product;
  bool shipped;  // shipped PPDs have "Duplex" and "Resolution"; the DrvDuplex fixture has
                 // "DrvDuplex", "DrvResolution" and the keywords only the settings dump reads
};

// The order matters: the two "test/" rows must stay last, because the ShippedPpdFile suite drops
// the last two rows by count. The unsupported-model fixture has shipped set to true since it
// offers the same options as the shipped PPDs; only its product differs.
constexpr ProductRow kProducts[] = {
    {"kavren-tx410w.ppd", "(Kavren TX410W)", true},
    {"kavren-tx410.ppd", "(Kavren TX410)", true},
    {"kavren-tx420w.ppd", "(Kavren TX420W)", true},
    {"kavren-tx420.ppd", "(Kavren TX420)", true},
    {"kavren-pb210w.ppd", "(Kavren PB210W)", true},
    {"kavren-pb210.ppd", "(Kavren PB210)", true},
    {"kavren-pb220w.ppd", "(Kavren PB220W)", true},
    {"kavren-pb220.ppd", "(Kavren PB220)", true},
    {"kavren-tx460w.ppd", "(Kavren TX460W)", true},
    {"kavren-tx460.ppd", "(Kavren TX460)", true},
    {"kavren-pb260w.ppd", "(Kavren PB260W)", true},
    {"kavren-pb260.ppd", "(Kavren PB260)", true},
    {"kavren-tx410w-pro.ppd", "(Kavren TX410W Pro)", true},
    {"test/kavren-test-drvduplex.ppd", "(Kavren TX460)", false},
    {"test/kavren-test-unsupported.ppd", "(Kavren XX999)", true},
};

// The sizes the filter recognises by name, in points.
struct SizeRow {
  // Compared with exact case, so "A5LEF" and "a5lef" would be different sizes.
  const char *name;
  float width, length;
};
// The LEF rows are the same sheets with width and length swapped: A5 is 420 by 595, A5LEF 595 by
// 420. A row added here also raises the PageSize choice count that the paper size test expects,
// which is these rows plus one for the custom entry.
constexpr SizeRow kSizes[] = {
    {"Letter", 612, 792}, {"A4", 595, 842},    {"A5", 420, 595},        {"A6", 297, 420},
    {"B5", 516, 729},     {"B6", 363, 516},    {"Executive", 522, 756}, {"16K", 524, 737},
    {"A5LEF", 595, 420},  {"B6LEF", 516, 363}, {"Legal", 612, 1008},
};

// An empty choices list means that only the option's presence, UI type and text are checked; the
// default and the choices are then skipped.
struct OptionRow {
  std::string keyword;
  // PPD_UI_BOOLEAN and PPD_UI_PICKONE are told apart because setup tools draw them differently,
  // even where a pick-one option has just two choices, as GrayGuarantee does.
  ppd_ui_t ui;
  std::vector<std::string> choices;  // in PPD order
  std::string defchoice;
};

// Both ends are included when the step lands on the upper one: Numbers(-100, 100, 25) gives the
// nine strings "-100", "-75" up to "100". Positive values carry no plus sign, unlike the density
// choices "+1" to "+3". The step must be positive or the loop does not end.
std::vector<std::string> Numbers(int from, int to, int step) {
  std::vector<std::string> out;
  for (int v = from; v <= to; v += step) out.push_back(std::to_string(v));
  return out;
}

// Every option the filter reads, with the choice spellings it compares against.
std::vector<OptionRow> ExpectedOptions(bool shipped) {
  // The spellings are compared exactly later on, so the case differences are deliberate data:
  // Collate uses "True" and "False", KRSaveBlankSheet and ImageRotation use "true" and "false",
  // GrayGuarantee uses "OFF" and "ON".
  std::vector<OptionRow> rows = {
      {"ColorModel", PPD_UI_PICKONE, {"RGB", "Gray"}, "RGB"},
      {"MediaType", PPD_UI_PICKONE, {"Plain", "Thick", "Covers", "Labels", "Envelope"}, "Plain"},
      {"Collate", PPD_UI_BOOLEAN, {"True", "False"}, "False"},
      {"KRSaveBlankSheet", PPD_UI_BOOLEAN, {"true", "false"}, "false"},
      {"ImageRotation", PPD_UI_BOOLEAN, {"true", "false"}, "false"},
      {"TonerMode", PPD_UI_PICKONE, {"0", "1", "2", "3"}, "0"},
      {"ImageType",
       PPD_UI_PICKONE,
       {"TextPhoto", "Photo", "WebPages", "Graphics", "POP"},
       "TextPhoto"},
      {"Screen", PPD_UI_PICKONE, {"Auto", "Gradation", "Fineness"}, "Auto"},
      {"IAM", PPD_UI_PICKONE, {"Off", "Complementary"}, "Off"},
      {"GrayGuarantee", PPD_UI_PICKONE, {"OFF", "ON"}, "OFF"},
      {"StpBrightness", PPD_UI_PICKONE, Numbers(-100, 100, 10), "0"},
  };
  // The two branches use different keywords and also different resolution spellings: "600x600dpi"
  // in one, "600dpi" in the other. The screen conflict test makes the same distinction.
  if (shipped) {
    rows.push_back({"Duplex", PPD_UI_PICKONE, {"None", "DuplexNoTumble", "DuplexTumble"}, "None"});
    rows.push_back({"Resolution", PPD_UI_PICKONE, {"600x600dpi", "1200x1200dpi"}, "600x600dpi"});
  } else {
    rows.push_back(
        {"DrvDuplex", PPD_UI_PICKONE, {"None", "DrvDuplexNoTumble", "DrvDuplexTumble"}, "None"});
    rows.push_back({"DrvResolution", PPD_UI_PICKONE, {"600dpi", "1200dpi"}, "600dpi"});
    // These rows exist so that the test for unknown options accepts the keywords in the fixture.
    for (const char *keyword :
         {"ImageEnh", "JobType", "JobNameMode", "JobUserID", "JobPasscode", "JobName", "MMSI"})
      rows.push_back({keyword, PPD_UI_PICKONE, {}, ""});  // choices not checked
  }
  // Four colours times three ranges give twelve options, such as KRColorDensityCyanHigh. The
  // choices run from the highest level down, and that order is checked.
  for (const char *colour : {"Black", "Cyan", "Magenta", "Yellow"})
    for (const char *range : {"Low", "Mid", "High"})
      rows.push_back({std::string("KRColorDensity") + colour + range,
                      PPD_UI_PICKONE,
                      {"+3", "+2", "+1", "0", "-1", "-2", "-3"},
                      "0"});
  for (const char *keyword : {"Contrastimage", "Chromaimage"})
    rows.push_back({keyword, PPD_UI_PICKONE, Numbers(-100, 100, 25), "0"});
  // The list holds 27 rows for a shipped PPD and 34 for the fixture. One test requires each row to
  // be in the PPD and another allows nothing beyond these rows and the page size options, so a new
  // PPD option needs a row here.
  return rows;
}

// Runs a program with this process's environment.
kt::ProcessResult RunTool(std::vector<std::string> argv) {
  kt::ProcessOptions options;
  options.argv = std::move(argv);
  options.inheritEnv = true;
  return kt::RunProcess(options);
}

std::string PpdPath(const char *file) {
  return kt::PpdDir() + "/" + file;
}

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failing test would print the row as raw bytes.
void PrintTo(const ProductRow &row, std::ostream *os) {
  *os << row.file;
}

// The fixture holds no state. Each test opens its own PPD, so choices marked in one test cannot
// affect another.
class PpdFile : public ::testing::TestWithParam<ProductRow> {};

// GoogleTest allows only letters, digits and underscores in these names and requires them to be
// unique. "test/kavren-test-drvduplex.ppd" loses its five-character directory and becomes
// "kavren_test_drvduplex_ppd".
std::string RowName(const ::testing::TestParamInfo<ProductRow> &info) {
  std::string name = info.param.file;
  if (name.rfind("test/", 0) == 0) name = name.substr(5);
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

TEST_P(PpdFile, PassesCupstestppd) {
  // -I filters: the filter is not installed in the system's filter directory here.
  kt::ProcessResult r =
      RunTool({"/usr/bin/cupstestppd", "-I", "filters", PpdPath(GetParam().file)});
  // The exit status and the report text are checked separately, and the tool's output is attached
  // to explain a failure.
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(": PASS"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
}

// The value checks on attributes come after fatal null checks, since ppdFindAttr returns null for
// a keyword that the PPD lacks.
TEST_P(PpdFile, DeclaresProductFilterAndCopies) {
  PpdPtr ppd = OpenPpd(PpdPath(GetParam().file));
  ASSERT_TRUE(ppd);
  ppd_attr_t *product = ppdFindAttr(ppd.get(), "Product", nullptr);
  ASSERT_NE(product, nullptr);
  EXPECT_STREQ(product->value, GetParam().product);
  EXPECT_STREQ(ppd->manufacturer, "Kavren");
  EXPECT_TRUE(ppd->color_device);

  ppd_attr_t *manual = ppdFindAttr(ppd.get(), "cupsManualCopies", nullptr);
  ASSERT_NE(manual, nullptr);
  EXPECT_STREQ(manual->value, "False");

  // A fatal check, because the next line reads filters[0]. The entry names the input type, its
  // relative cost and the program to run.
  ASSERT_EQ(ppd->num_filters, 1);
  EXPECT_STREQ(ppd->filters[0], "application/vnd.cups-raster 0 rastertoqx");
}

// The IEEE 1284 device ID that printer setup tools match a detected printer against.
class ShippedPpdFile : public ::testing::TestWithParam<ProductRow> {};

TEST_P(ShippedPpdFile, DeclaresTheDeviceIdOfItsModel) {
  PpdPtr ppd = OpenPpd(PpdPath(GetParam().file));
  ASSERT_TRUE(ppd);
  ppd_attr_t *id = ppdFindAttr(ppd.get(), "1284DeviceID", nullptr);
  ASSERT_NE(id, nullptr);
  std::string product = GetParam().product;                   // "(Kavren TX410W Pro)"
  // The eight characters of "(Kavren " are skipped, and one more is taken off the length for the
  // closing parenthesis: 19 characters minus 9 leaves the 10 of "TX410W Pro".
  std::string model = product.substr(8, product.size() - 9);  // "TX410W Pro"
  EXPECT_EQ("MFG:Kavren;MDL:" + model + ";CMD:PJL,QXPL;", std::string(id->value));
  // The model name attribute has the maker in front but no parentheses, so here just the seven
  // characters of "Kavren " are skipped.
  EXPECT_EQ(model, std::string(ppd->modelname).substr(std::string("Kavren ").size()));
}

// The right margin that a grey page leaves blank: 198 pixels at 600 dpi, in points.
constexpr float kRightMargin = 198 * 72 / 600.0f;

TEST_P(PpdFile, HasTheFilterPaperSizesWithTheirImageableAreas) {
  PpdPtr ppd = OpenPpd(PpdPath(GetParam().file));
  ASSERT_TRUE(ppd);
  for (const SizeRow &row : kSizes) {
    SCOPED_TRACE(row.name);
    ppd_size_t *size = ppdPageSize(ppd.get(), row.name);
    ASSERT_NE(size, nullptr);
    EXPECT_STREQ(size->name, row.name);  // exact case: the filter compares case-sensitively
    EXPECT_FLOAT_EQ(size->width, row.width);
    EXPECT_FLOAT_EQ(size->length, row.length);
    // Everything but the right margin: what grey pages keep of every line.
    EXPECT_FLOAT_EQ(size->left, 0);
    EXPECT_FLOAT_EQ(size->bottom, 0);
    // The margin is 23.76 points, so Letter ends at 612 - 23.76 = 588.24. The tolerance absorbs
    // the rounding of decimal PPD values held as floats.
    EXPECT_NEAR(size->right, row.width - kRightMargin, 0.001);
    EXPECT_FLOAT_EQ(size->top, row.length);
    // The filter's printable width at 600 dpi, in whole pixels, reaches the area's edge.
    const unsigned printable = static_cast<unsigned>(row.width) * 600 / 72 - 198;
    // The grey row is counted in whole bytes of eight one-bit pixels, plus one byte. For Letter,
    // 612 * 600 / 72 - 198 = 4902 pixels; 4902 / 8 is 612 in integer division, and 613 bytes hold
    // 4904 pixels. That is 588.48 points, just past the right edge of 588.24. The division
    // truncates, so the added byte is what keeps the row from ending short of the area.
    const unsigned greyRowPixels = (printable * 600 / 4800 + 1) * 8;
    EXPECT_GE(greyRowPixels / 600.0f * 72, size->right);
    // PageSize and PageRegion must offer the same names, since a PPD lists its sizes once under
    // each.
    for (const char *keyword : {"PageSize", "PageRegion"})
      EXPECT_NE(ppdFindChoice(ppdFindOption(ppd.get(), keyword), row.name), nullptr) << keyword;
  }
  // The 11 sizes plus the custom entry, and nothing else.
  EXPECT_EQ(ppdFindOption(ppd.get(), "PageSize")->num_choices, 12);
  EXPECT_STREQ(ppdFindOption(ppd.get(), "PageSize")->defchoice, "Letter");

  // Fatal, because the custom limits and margins below mean something only when the PPD supports
  // custom sizes.
  ASSERT_TRUE(ppd->variable_sizes);
  for (const SizeRow &row : kSizes) {
    // Index 0 is the width and index 1 the length. Each named size must also be reachable as a
    // custom size, from A6's width of 297 and B6LEF's length of 363 up to Legal's length of 1008.
    EXPECT_LE(ppd->custom_min[0], row.width) << row.name;
    EXPECT_LE(ppd->custom_min[1], row.length) << row.name;
    EXPECT_GE(ppd->custom_max[0], row.width) << row.name;
    EXPECT_GE(ppd->custom_max[1], row.length) << row.name;
  }
  EXPECT_FLOAT_EQ(ppd->custom_margins[0], 0);  // left, bottom, right, top
  EXPECT_FLOAT_EQ(ppd->custom_margins[1], 0);
  // Custom pages keep the same right margin as the named sizes.
  EXPECT_NEAR(ppd->custom_margins[2], kRightMargin, 0.001);
  EXPECT_FLOAT_EQ(ppd->custom_margins[3], 0);
}

TEST_P(PpdFile, OffersEveryOptionTheFilterReads) {
  PpdPtr ppd = OpenPpd(PpdPath(GetParam().file));
  ASSERT_TRUE(ppd);
  for (const OptionRow &row : ExpectedOptions(GetParam().shipped)) {
    SCOPED_TRACE(row.keyword);
    ppd_option_t *option = ppdFindOption(ppd.get(), row.keyword.c_str());
    // Ends the whole test at the first missing option, as the lines below dereference it.
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->ui, row.ui);
    EXPECT_GT(std::strlen(option->text), 0u);
    // A text equal to the keyword would show users the raw name, such as "KRColorDensityCyanHigh",
    // instead of a label.
    EXPECT_STRNE(option->text, option->keyword);
    if (row.choices.empty()) continue;
    EXPECT_STREQ(option->defchoice, row.defchoice.c_str());
    std::vector<std::string> choices;
    for (int i = 0; i < option->num_choices; ++i) choices.push_back(option->choices[i].choice);
    // Comparing whole vectors catches a missing, an extra, a misspelt and a reordered choice at
    // once.
    EXPECT_EQ(choices, row.choices);
  }
  // The filter takes the two-sided choice from "DrvDuplex" whenever the PPD has it, so a
  // shipped PPD must not carry it: IPP "sides" reaches only "Duplex".
  const char *absent = GetParam().shipped ? "DrvDuplex" : "Duplex";
  EXPECT_EQ(ppdFindOption(ppd.get(), absent), nullptr);
}

// Every option a PPD offers changes the printer stream: besides the page size options there
// is none that the table above does not name.
TEST_P(PpdFile, OffersNoOptionWithoutEffect) {
  PpdPtr ppd = OpenPpd(PpdPath(GetParam().file));
  ASSERT_TRUE(ppd);
  std::vector<std::string> known = {"PageSize", "PageRegion"};
  for (const OptionRow &row : ExpectedOptions(GetParam().shipped)) known.push_back(row.keyword);
  // Walks the options that libcups has indexed across the PPD's groups, so an unexpected one is
  // found whichever group it sits in.
  for (ppd_option_t *o = ppdFirstOption(ppd.get()); o; o = ppdNextOption(ppd.get()))
    EXPECT_NE(std::find(known.begin(), known.end(), o->keyword), known.end()) << o->keyword;
}

// At 600 dpi the Fineness screen is the Gradation one: the PPDs offer it at 1200 dpi only.
TEST_P(PpdFile, OffersTheFinenessScreenAt1200DpiOnly) {
  PpdPtr ppd = OpenPpd(PpdPath(GetParam().file));
  ASSERT_TRUE(ppd);
  // The fixture is recognised by its keyword here rather than by the row's shipped flag.
  const bool drv = ppdFindOption(ppd.get(), "DrvResolution") != nullptr;
  const char *keyword = drv ? "DrvResolution" : "Resolution";
  const struct {
    const char *resolution, *screen;
    bool conflict;
  } cases[] = {
      {drv ? "600dpi" : "600x600dpi", "Fineness", true},
      {drv ? "600dpi" : "600x600dpi", "Gradation", false},
      {drv ? "1200dpi" : "1200x1200dpi", "Fineness", false},
  };
  for (const auto &c : cases) {
    // Marks persist in the PPD, so each case starts again from the defaults. Otherwise the
    // previous case's resolution or screen would still be marked.
    ppdMarkDefaults(ppd.get());
    ppdMarkOption(ppd.get(), keyword, c.resolution);
    // ppdMarkOption returns the number of conflicts among the marked choices. The resolution is
    // marked first so that this result covers both: Fineness at 600 dpi must give more than zero,
    // the same screen at 1200 dpi exactly zero.
    EXPECT_EQ(ppdMarkOption(ppd.get(), "Screen", c.screen) > 0, c.conflict)
        << c.screen << " at " << c.resolution;
  }
}

// Each PpdFile test runs once for each of the 15 products, fixtures included.
INSTANTIATE_TEST_SUITE_P(Ppd, PpdFile, ::testing::ValuesIn(kProducts), RowName);
// The shipped PPDs: the rows before the two fixtures.
INSTANTIATE_TEST_SUITE_P(Ppd, ShippedPpdFile,
                         ::testing::ValuesIn(kProducts, kProducts + std::size(kProducts) - 2),
                         RowName);

// The UI texts of the contrast and chroma levels are the labels the filter also accepts.
TEST(PpdLabels, ContrastAndChromaChoicesCarryTheLevelLabels) {
  PpdPtr ppd = OpenPpd(PpdPath("kavren-tx460.ppd"));
  ASSERT_TRUE(ppd);
  // The choice is a plain number while its text has a sign and a word: "25" reads "Strong (+25)".
  // Neighbouring levels can share a word, as -75 and -50 both do with "Weaker", so the number in
  // parentheses tells them apart.
  const std::vector<std::pair<std::string, std::string>> labels = {
      {"-100", "Weakest (-100)"}, {"-75", "Weaker (-75)"},  {"-50", "Weaker (-50)"},
      {"-25", "Weak (-25)"},      {"0", "Normal (0)"},      {"25", "Strong (+25)"},
      {"50", "Stronger (+50)"},   {"75", "Stronger (+75)"}, {"100", "Strongest (+100)"},
  };
  for (const char *keyword : {"Contrastimage", "Chromaimage"}) {
    ppd_option_t *option = ppdFindOption(ppd.get(), keyword);
    ASSERT_NE(option, nullptr) << keyword;
    for (const auto &[choice, text] : labels) {
      ppd_choice_t *c = ppdFindChoice(option, choice.c_str());
      ASSERT_NE(c, nullptr) << keyword << " " << choice;
      EXPECT_EQ(std::string(c->text), text) << keyword << " " << choice;
    }
  }
}

// Job options as CUPS hands them to the filter, and the choice each one marks.
struct MarkRow {
  const char *name;
  const char *options;  // as in the filter's options argument
  const char *keyword;
  const char *marked;
};

// Options without a value follow the CUPS rules: a bare "Collate" means true and "noCollate" means
// false, and marking ignores case, so the choices become "True" and "False". A custom size marks
// the choice "Custom", without its dimensions. The Fineness row also sets 1200 dpi, because at the
// default 600 dpi it would conflict and the test accepts no conflicts.
constexpr MarkRow kMarks[] = {
    {"CyanHighPlusTwo", "KRColorDensityCyanHigh=+2", "KRColorDensityCyanHigh", "+2"},
    {"BlackLowMinusThree", "KRColorDensityBlackLow=-3", "KRColorDensityBlackLow", "-3"},
    {"DuplexTumble", "Duplex=DuplexTumble", "Duplex", "DuplexTumble"},
    {"SidesLongEdge", "sides=two-sided-long-edge", "Duplex", "DuplexNoTumble"},
    {"SidesShortEdge", "sides=two-sided-short-edge", "Duplex", "DuplexTumble"},
    {"Gray", "ColorModel=Gray", "ColorModel", "Gray"},
    {"Covers", "MediaType=Covers", "MediaType", "Covers"},
    {"Resolution1200", "Resolution=1200x1200dpi", "Resolution", "1200x1200dpi"},
    // printer-resolution as cupsd hands it to the filters
    {"PrinterResolution1200", "printer-resolution=1200x1200dpi", "Resolution", "1200x1200dpi"},
    {"HighQuality", "print-quality=5", "Resolution", "1200x1200dpi"},
    {"HighQualityGrey", "print-quality=5 print-color-mode=monochrome", "ColorModel", "Gray"},
    {"DraftQuality", "print-quality=3", "Resolution", "600x600dpi"},
    {"NormalQualityKeepsPrinterResolution", "print-quality=4 printer-resolution=1200x1200dpi",
     "Resolution", "1200x1200dpi"},
    {"MediaA4", "media=A4", "PageSize", "A4"},
    {"PageSizeA5LEF", "PageSize=A5LEF", "PageSize", "A5LEF"},
    {"CustomSize", "PageSize=Custom.500x700", "PageSize", "Custom"},
    {"CollateBare", "Collate", "Collate", "True"},
    {"NoCollate", "noCollate", "Collate", "False"},
    {"SaveBlankSheet", "KRSaveBlankSheet=true", "KRSaveBlankSheet", "true"},
    {"SaveBlankSheetBare", "KRSaveBlankSheet", "KRSaveBlankSheet", "true"},
    {"ImageRotation", "ImageRotation=true", "ImageRotation", "true"},
    {"TonerMode3", "TonerMode=3", "TonerMode", "3"},
    {"BrightnessMinus20", "StpBrightness=-20", "StpBrightness", "-20"},
    {"ContrastImage25", "Contrastimage=25", "Contrastimage", "25"},
    {"Complementary", "IAM=Complementary", "IAM", "Complementary"},
    {"GrayGuaranteeOn", "GrayGuarantee=ON", "GrayGuarantee", "ON"},
    {"ScreenFineness", "Screen=Fineness Resolution=1200x1200dpi", "Screen", "Fineness"},
    {"ImageTypePhoto", "ImageType=Photo", "ImageType", "Photo"},
};

void PrintTo(const MarkRow &row, std::ostream *os) {
  *os << row.options;
}

class PpdMark : public ::testing::TestWithParam<MarkRow> {};

// Takes the path of a real job: parse the option string, mark the defaults, let the job's options
// override them, then read back the marked choice. The comparison is exact, so it returns the
// PPD's own spelling and not that of the job.
TEST_P(PpdMark, JobOptionMarksTheChoice) {
  const MarkRow &row = GetParam();
  PpdPtr ppd = OpenPpd(PpdPath("kavren-tx460.ppd"));
  ASSERT_TRUE(ppd);
  cups_option_t *options = nullptr;
  int num_options = cupsParseOptions(row.options, 0, &options);
  ppdMarkDefaults(ppd.get());
  EXPECT_EQ(cupsMarkOptions(ppd.get(), num_options, options), 0) << "conflicts";
  // The options can go before the result is read, because the marked choice belongs to the PPD and
  // not to this array.
  cupsFreeOptions(num_options, options);
  ppd_choice_t *marked = ppdFindMarkedChoice(ppd.get(), row.keyword);
  ASSERT_NE(marked, nullptr);
  EXPECT_STREQ(marked->choice, row.marked);
}

INSTANTIATE_TEST_SUITE_P(Ppd, PpdMark, ::testing::ValuesIn(kMarks),
                         [](const auto &info) { return std::string(info.param.name); });

// The raster header that CUPS's own interpreter builds from the marked choices' code; the
// raster filters in front of ours start from the same header.
struct HeaderRow {
  const char *name;
  const char *options;
  // The resolution is expected on both axes. Tumble separates the two kinds of duplex: long edge
  // is duplex 1 with tumble 0, short edge is 1 and 1.
  unsigned colorSpace, bitsPerColor, bitsPerPixel, resolution, mediaType, collate, duplex, tumble;
  unsigned width, length;  // PageSize in points
};

// Each row but the first changes a single option, so the difference from Defaults shows which
// fields that choice sets. RGB has three 8-bit colours, hence 24 bits per pixel, and grey has 8.
// The media type numbers follow the PPD order, from Plain as 0 to Envelope as 4.
constexpr HeaderRow kHeaders[] = {
    {"Defaults", "", CUPS_CSPACE_RGB, 8, 24, 600, 0, 0, 0, 0, 612, 792},
    {"Gray", "ColorModel=Gray", CUPS_CSPACE_SW, 8, 8, 600, 0, 0, 0, 0, 612, 792},
    {"Resolution1200", "Resolution=1200x1200dpi", CUPS_CSPACE_RGB, 8, 24, 1200, 0, 0, 0, 0, 612,
     792},
    {"HighQuality", "print-quality=5", CUPS_CSPACE_RGB, 8, 24, 1200, 0, 0, 0, 0, 612, 792},
    {"Thick", "MediaType=Thick", CUPS_CSPACE_RGB, 8, 24, 600, 1, 0, 0, 0, 612, 792},
    {"Covers", "MediaType=Covers", CUPS_CSPACE_RGB, 8, 24, 600, 2, 0, 0, 0, 612, 792},
    {"Labels", "MediaType=Labels", CUPS_CSPACE_RGB, 8, 24, 600, 3, 0, 0, 0, 612, 792},
    {"Envelope", "MediaType=Envelope", CUPS_CSPACE_RGB, 8, 24, 600, 4, 0, 0, 0, 612, 792},
    {"Collate", "Collate=True", CUPS_CSPACE_RGB, 8, 24, 600, 0, 1, 0, 0, 612, 792},
    {"LongEdge", "Duplex=DuplexNoTumble", CUPS_CSPACE_RGB, 8, 24, 600, 0, 0, 1, 0, 612, 792},
    {"ShortEdge", "Duplex=DuplexTumble", CUPS_CSPACE_RGB, 8, 24, 600, 0, 0, 1, 1, 612, 792},
    {"A5LEF", "PageSize=A5LEF", CUPS_CSPACE_RGB, 8, 24, 600, 0, 0, 0, 0, 595, 420},
    {"Legal", "PageSize=Legal", CUPS_CSPACE_RGB, 8, 24, 600, 0, 0, 0, 0, 612, 1008},
};

void PrintTo(const HeaderRow &row, std::ostream *os) {
  *os << row.options;
}

class PpdHeader : public ::testing::TestWithParam<HeaderRow> {};

// Marks the choices as a job would, then has libcups run their PostScript code into a page header.
// Conflicts are not checked here; the marking test does that.
TEST_P(PpdHeader, ChoiceCodeSetsTheRasterHeader) {
  const HeaderRow &row = GetParam();
  PpdPtr ppd = OpenPpd(PpdPath("kavren-tx460.ppd"));
  ASSERT_TRUE(ppd);
  cups_option_t *options = nullptr;
  int num_options = cupsParseOptions(row.options, 0, &options);
  ppdMarkDefaults(ppd.get());
  cupsMarkOptions(ppd.get(), num_options, options);
  cups_page_header2_t h;
  // Fills the uninitialised header, so its fields may be read only after a zero result. The last
  // argument is an optional callback, which is not needed here.
  int rc = cupsRasterInterpretPPD(&h, ppd.get(), num_options, options, nullptr);
  // Freed after the interpreter has used the options but before the fatal check, which would
  // return early and leak them.
  cupsFreeOptions(num_options, options);
  ASSERT_EQ(rc, 0) << cupsRasterErrorString();
  EXPECT_EQ(h.cupsColorSpace, row.colorSpace);
  EXPECT_EQ(h.cupsBitsPerColor, row.bitsPerColor);
  EXPECT_EQ(h.cupsBitsPerPixel, row.bitsPerPixel);
  // The same for colour and grey rows: the components of a pixel are stored together, not in
  // separate bands or planes.
  EXPECT_EQ(h.cupsColorOrder, CUPS_ORDER_CHUNKED);
  EXPECT_EQ(h.HWResolution[0], row.resolution);
  EXPECT_EQ(h.HWResolution[1], row.resolution);
  EXPECT_EQ(h.cupsMediaType, row.mediaType);
  EXPECT_EQ(h.Collate, row.collate);
  EXPECT_EQ(h.Duplex, row.duplex);
  EXPECT_EQ(h.Tumble, row.tumble);
  // Whole points, already turned for the LEF sizes: A5LEF gives 595 by 420.
  EXPECT_EQ(h.PageSize[0], row.width);
  EXPECT_EQ(h.PageSize[1], row.length);
}

// The row names are used unchanged as test names, so they must be unique within the table and free
// of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Ppd, PpdHeader, ::testing::ValuesIn(kHeaders),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
