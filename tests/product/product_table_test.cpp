// SPDX-License-Identifier: Apache-2.0
// The rows of the product table agree with each other and with what the printers and the
// build expect: what a new row could get wrong. The PPDs written from the table are compared
// with the released ones in tests/ppd, the printer streams by bench/streams.sh.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <string>

#include "paths.h"
#include "product/media_types.h"
#include "product/models.h"
#include "product/options.h"
#include "product/papers.h"

namespace {

TEST(ProductModels, RowsAreConsistentAndUnique) {
  std::set<std::string> names, products, drivers, ppds;
  const std::string maker = product::kManufacturer;
  for (const product::Model &m : product::kModels) {
    const std::string name = m.name;
    EXPECT_EQ("(" + maker + " " + name + ")", m.product);
    EXPECT_EQ(maker + " " + name, m.description);
    EXPECT_EQ("MFG:" + maker + ";MDL:" + name + ";CMD:PJL,QXPL;", m.deviceId);
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_TRUE(products.insert(m.product).second) << name;
    EXPECT_TRUE(drivers.insert(m.driver).second) << name;
    EXPECT_TRUE(ppds.insert(m.ppdFile).second) << name;
    // The build installs the colour library the filter loads for the model.
    EXPECT_TRUE(std::ifstream(kt::BuildDir() + "/lib/kavren/" + m.colorLibrary).good())
        << name << ": " << m.colorLibrary;
  }
}

// The geometry of the named sizes as the printers take it (the paper table of the last
// release): printable width and length at 600 dpi, paper code and line width at 600 dpi.
TEST(ProductPapers, GeometryOfTheReleasedSizes) {
  struct Released {
    const char *name;
    uint32_t printable, length, code, lineWidth;
  } released[] = {
      {"Letter", 4902, 6600, 1, 5120},    {"A4", 4760, 7016, 2, 5120},
      {"A5", 3302, 4958, 3, 3584},        {"A6", 2277, 3500, 4, 2560},
      {"B5", 4102, 6075, 5, 4608},        {"B6", 2827, 4300, 6, 3072},
      {"Executive", 4152, 6300, 7, 4608}, {"16K", 4168, 6141, 8, 4608},
      {"A5LEF", 4760, 3500, 10, 5120},    {"B6LEF", 4102, 3025, 11, 4608},
      {"Legal", 4902, 8400, 9, 5120},
  };
  for (const Released &r : released) {
    const int model = product::PaperModelForName(r.name);
    ASSERT_GE(model, 0) << r.name;
    const product::Paper &p = product::kPapers[model];
    EXPECT_EQ(r.printable, p.PrintableWidth()) << r.name;
    EXPECT_EQ(2 * r.printable, p.PrintableWidth(1200)) << r.name;
    EXPECT_EQ(r.length, p.Length600()) << r.name;
    EXPECT_EQ(r.code, p.code) << r.name;
    EXPECT_EQ(r.lineWidth, p.LineWidth600()) << r.name;
  }
  EXPECT_EQ(product::kCustomPaperModel, product::PaperModelForName("Custom"));
  EXPECT_EQ(-1, product::PaperModelForName("letter"));
}

TEST(ProductPapers, RowsAreConsistentAndUnique) {
  std::set<std::string> names, pwgs;
  std::set<unsigned> codes{product::kCustomPaperCode};
  const product::CustomRange &range = product::kCustomRange;
  for (const product::Paper &p : product::kPapers) {
    EXPECT_TRUE(names.insert(p.ppdName).second) << p.ppdName;
    EXPECT_TRUE(pwgs.insert(p.pwg).second) << p.ppdName;
    EXPECT_TRUE(codes.insert(p.code).second) << p.ppdName;
    EXPECT_EQ(&p, product::FindPaperByCode(p.code)) << p.ppdName;
    // The printer application matches a client's size in hundredths of millimetres and
    // hands the filter the size in points: both name the same sheet, within 1 mm.
    EXPECT_NEAR(p.width, p.widthPt * 2540.0 / 72, 100) << p.ppdName;
    EXPECT_NEAR(p.length, p.lengthPt * 2540.0 / 72, 100) << p.ppdName;
    EXPECT_LE(p.widthPt, range.maxWidthPt) << p.ppdName;
    EXPECT_LE(p.lengthPt, range.maxLengthPt) << p.ppdName;
    // What the margins leave must be printable.
    EXPECT_GT(p.widthPt - p.margins.left - p.margins.right, 0) << p.ppdName;
    EXPECT_GT(p.lengthPt - p.margins.bottom - p.margins.top, 0) << p.ppdName;
  }
  EXPECT_FLOAT_EQ(23.76f, product::kHardwareMargins.right);
}

TEST(ProductMediaTypes, RowsAreUnique) {
  std::set<std::string> ppds, ipps;
  std::set<unsigned> types, codes;
  for (const product::MediaType &t : product::kMediaTypes) {
    EXPECT_TRUE(ppds.insert(t.ppd).second) << t.ppd;
    EXPECT_TRUE(ipps.insert(t.ipp).second) << t.ppd;
    EXPECT_TRUE(types.insert(t.cupsMediaType).second) << t.ppd;
    EXPECT_TRUE(codes.insert(t.code).second) << t.ppd;
  }
}

// Each choice carries what its kind of vendor attribute needs: a keyword, "true"/"false",
// or an integer code; names and values are unique, and the default is one of the choices.
TEST(ProductOptions, ChoicesFitTheirVendorAttribute) {
  std::set<std::string> keywords, ipps;
  for (const product::Option &o : product::kOptions) {
    EXPECT_TRUE(keywords.insert(o.keyword).second) << o.keyword;
    EXPECT_EQ(o.ipp == nullptr, o.syntax == product::IppSyntax::None) << o.keyword;
    if (o.ipp) {
      EXPECT_TRUE(ipps.insert(o.ipp).second) << o.keyword;
    }
    ASSERT_LT(o.defaultChoice, o.choices.size()) << o.keyword;
    if (o.syntax == product::IppSyntax::Boolean) {
      EXPECT_EQ(2u, o.choices.size()) << o.keyword;
    }
    std::set<std::string> ppdChoices, values;
    for (const product::Choice &c : o.choices) {
      EXPECT_TRUE(ppdChoices.insert(c.ppd).second) << o.keyword << " " << c.ppd;
      switch (o.syntax) {
        case product::IppSyntax::Keyword:
          ASSERT_NE(nullptr, c.ipp) << o.keyword << " " << c.ppd;
          EXPECT_TRUE(values.insert(c.ipp).second) << o.keyword << " " << c.ppd;
          break;
        case product::IppSyntax::Boolean:
          ASSERT_NE(nullptr, c.ipp) << o.keyword << " " << c.ppd;
          EXPECT_TRUE(std::string(c.ipp) == "true" || std::string(c.ipp) == "false");
          EXPECT_TRUE(values.insert(c.ipp).second) << o.keyword << " " << c.ppd;
          break;
        case product::IppSyntax::Integer:
          EXPECT_EQ(nullptr, c.ipp) << o.keyword << " " << c.ppd;
          EXPECT_TRUE(values.insert(std::to_string(c.code)).second) << o.keyword << " " << c.ppd;
          break;
        case product::IppSyntax::None:
          break;
      }
    }
  }
}

}  // namespace
