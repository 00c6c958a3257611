// SPDX-License-Identifier: Apache-2.0
// The web interface's labels of the driver's options, from the shipped PPD's texts.
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <string>

#include "option_strings.h"
#include "paths.h"

namespace {

// The web labels of the options that changed: the one contrast and chroma, and auto, which
// is the standard screen.
TEST(PrinterAppOptions, WebLabelsOfTheContrastChromaAndScreen) {
  ppd_file_t *ppd = ppdOpenFile((kt::PpdDir() + "/kavren-tx460w.ppd").c_str());
  ASSERT_NE(ppd, nullptr);
  const std::string strings = kpa::VendorOptionStrings(ppd);
  ppdClose(ppd);
  for (const char *line : {"\"contrast-image\" = \"Contrast\";", "\"chroma-image\" = \"Chroma\";",
                           "\"halftone-screen.auto\" = \"Standard\";",
                           "\"halftone-screen.fineness\" = \"Fine Detail\";"})
    EXPECT_NE(std::string::npos, strings.find(line)) << line << "\n" << strings;
  for (const char *gone : {"contrast-text", "chroma-background", "halftone-screen.standard"})
    EXPECT_EQ(std::string::npos, strings.find(gone)) << gone;
}

}  // namespace
