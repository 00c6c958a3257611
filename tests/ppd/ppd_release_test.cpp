// SPDX-License-Identifier: Apache-2.0
// The built PPDs against the PPDs of the last release (tests/ppd/released): every line the
// same, except the differences listed here as intended. A stored queue keeps working across
// an upgrade only where the PPD changes on purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "paths.h"

namespace {

// One intended difference: a released line the build changes (both set), leaves out (built
// empty) or adds (released empty). ppd: the file it applies to, or empty for every PPD.
struct IntendedDifference {
  std::string ppd;
  std::string released;
  std::string built;
};

// Every line of a contrast or chroma option that the build no longer writes.
void AddRemovedStrength(std::vector<IntendedDifference> *d, const std::string &keyword,
                        const std::string &label) {
  d->push_back({"", "*OpenUI *" + keyword + "/" + label + ": PickOne", ""});
  d->push_back({"", "*OrderDependency: 30 AnySetup *" + keyword, ""});
  d->push_back({"", "*Default" + keyword + ": 0", ""});
  for (const char *choice : {"-100/Weakest (-100)", "-75/Weaker (-75)", "-50/Weaker (-50)",
                             "-25/Weak (-25)", "0/Normal (0)", "25/Strong (+25)",
                             "50/Stronger (+50)", "75/Stronger (+75)", "100/Strongest (+100)"})
    d->push_back({"", "*" + keyword + " " + choice + ": \"\"", ""});
  d->push_back({"", "*CloseUI: *" + keyword, ""});
}

const std::vector<IntendedDifference> kIntendedDifferences = [] {
  std::vector<IntendedDifference> d = {
      // Auto is the standard screen; Standard, the same screen, is no longer offered.
      {"", "*Screen Auto/Automatic: \"\"", "*Screen Auto/Standard: \"\""},
      {"", "*Screen Standard/Standard: \"\"", ""},
      // At 600 dpi Fineness prints the planes of Gradation.
      {"", "", "*UIConstraints: *Screen Fineness *Resolution 600x600dpi"},
      {"", "", "*UIConstraints: *Resolution 600x600dpi *Screen Fineness"},
      // One contrast and one chroma for the whole page, under the image keywords.
      {"", "*OpenUI *Contrastimage/Image Contrast: PickOne",
       "*OpenUI *Contrastimage/Contrast: PickOne"},
      {"", "*OpenUI *Chromaimage/Image Chroma: PickOne", "*OpenUI *Chromaimage/Chroma: PickOne"},
  };
  // The contrast and chroma of background, graphics and text never changed a page.
  for (const char *kind : {"Contrast", "Chroma"})
    for (const auto &[object, label] :
         {std::pair{"background", "Background"}, std::pair{"graphic", "Graphics"},
          std::pair{"text", "Text"}})
      AddRemovedStrength(&d, std::string(kind) + object, std::string(label) + " " + kind);
  return d;
}();

// Lines that say how, not what: the compiler's version and the byte count of the file.
bool IsCompilerLine(std::string_view line) {
  return line.starts_with("*%%%% Created by the CUPS PPD Compiler") ||
         line.starts_with("*% End of ");
}

std::vector<std::string> ContentLines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!IsCompilerLine(line)) lines.push_back(line);
  return lines;
}

// The lines only in a and only in b, from their longest common subsequence.
void DiffLines(const std::vector<std::string> &a, const std::vector<std::string> &b,
               std::vector<std::string> *onlyA, std::vector<std::string> *onlyB) {
  const size_t n = a.size(), m = b.size();
  std::vector<std::vector<unsigned>> lcs(n + 1, std::vector<unsigned>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      ++i, ++j;
    } else if (j == m || (i < n && lcs[i + 1][j] >= lcs[i][j + 1])) {
      onlyA->push_back(a[i++]);
    } else {
      onlyB->push_back(b[j++]);
    }
  }
}

// Takes one intended difference of the file for each line only in the released and only in
// the built PPD; what is left over on either side is a failure.
void ExpectOnlyIntendedDifferences(const std::string &file) {
  std::vector<std::string> released, built;
  DiffLines(ContentLines(kt::ReadFile(kt::SourceDir() + "/tests/ppd/released/" + file)),
            ContentLines(kt::ReadFile(kt::PpdDir() + "/" + file)), &released, &built);
  auto take = [&](std::vector<std::string> *lines, std::string_view line) {
    auto it = std::find(lines->begin(), lines->end(), line);
    if (it == lines->end()) return false;
    lines->erase(it);
    return true;
  };
  for (const IntendedDifference &d : kIntendedDifferences) {
    if (!d.ppd.empty() && file != d.ppd) continue;
    const bool outOld = d.released.empty() || take(&released, d.released);
    const bool inNew = d.built.empty() || take(&built, d.built);
    EXPECT_TRUE(outOld && inNew) << file << ": intended difference not in the build: \""
                                 << d.released << "\" -> \"" << d.built << "\"";
  }
  for (const std::string &line : released)
    ADD_FAILURE() << file << ": released line no longer built: " << line;
  for (const std::string &line : built) ADD_FAILURE() << file << ": new line: " << line;
}

TEST(PpdRelease, BuiltPpdsDifferFromTheReleasedOnlyAsIntended) {
  const std::vector<std::string> files = kt::ListDir(kt::SourceDir() + "/tests/ppd/released");
  // A new model has no released PPD yet; a released one that is no longer built fails below.
  ASSERT_FALSE(files.empty());
  for (const std::string &file : files) ExpectOnlyIntendedDifferences(file);
}

}  // namespace
