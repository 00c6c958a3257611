// SPDX-License-Identifier: Apache-2.0
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "geometry.h"
#include "job_options.h"
#include "job_state.h"
#include "log_text.h"
#include "page_resolution.h"
#include "product/media_types.h"
#include "product/options.h"
#include "table_options.h"

namespace {

int g_NumOptions = 0;  // the parsed job options, kept for the job
cups_option_t *g_Options = nullptr;

// One line of the settings dump: "DEBUG: NAME : CHOICE", NAME the keyword unless the dump gives
// its own; from KRSaveBlankSheet on the dump has two spaces before the colon.
struct DumpRow {
  const char *keyword;
  const char *name = nullptr;
  bool wide = false;
  bool masked = false;  // the choice is written as ****
};

// The keyword of an option of the product table; the other keywords of the dump are those of
// options other PPDs have.
consteval const char *Table(std::string_view keyword) {
  return product::OptionNamed(keyword).keyword;
}

// Marked choices written by the settings dump, in order. The PMDuplexing option line
// stands after "DrvDuplex"; the passcode is masked.
constexpr DumpRow kDumpBeforeDuplexOption[] = {
    {"PageSize"},
    {"DrvResolution", "Resolution"},
    {"PageRegion"},
    {"ImageableArea"},
    {"PaperDimension"},
    {Table("Resolution")},
    {Table("ColorModel")},
    {Table("ImageRotation")},
    {Table("TonerMode"), "Toner Saving Mode"},
    {Table("GrayGuarantee"), "Gray Guarantee"},
    {"ImageEnh"},
    {Table("KRColorDensityBlackLow")},
    {Table("KRColorDensityBlackMid")},
    {Table("KRColorDensityBlackHigh")},
    {Table("KRColorDensityMagentaLow")},
    {Table("KRColorDensityMagentaMid")},
    {Table("KRColorDensityMagentaHigh")},
    {Table("KRColorDensityYellowLow")},
    {Table("KRColorDensityYellowMid")},
    {Table("KRColorDensityYellowHigh")},
    {Table("Collate")},
    {Table("MediaType")},
    {Table("KRSaveBlankSheet"), nullptr, true},
    {"DrvDuplex", nullptr, true},
};
constexpr DumpRow kDumpAfterDuplexOption[] = {
    {"MMSI", nullptr, true},           {Table("StpBrightness"), "Brightness", true},
    {"JobType", "Job Type", true},     {"JobNameMode", "Job Name Mode", true},
    {"JobUserID", "UserID", true},     {"JobPasscode", "Passcode", true, true},
    {"JobName", "New Job Name", true},
};

template <std::size_t N>
void DumpRows(ppd_file_t *ppd, const DumpRow (&rows)[N]) {
  for (const DumpRow &row : rows) {
    ppd_choice_t *c = ppdFindMarkedChoice(ppd, row.keyword);
    if (!c) continue;
    std::fprintf(stderr, "DEBUG: %s%s: %s\n", row.name ? row.name : row.keyword,
                 row.wide ? "  " : " ", row.masked ? "****" : OneLine(c->choice).c_str());
  }
}

int DuplexModeForChoice(const char *keyword, const char *choice) {
  if (!choice) return 0;
  if (std::strcmp(keyword, "DrvDuplex") == 0) {
    if (strcasecmp(choice, "DrvDuplexNoTumble") == 0) return 1;
    if (strcasecmp(choice, "DrvDuplexTumble") == 0) return 2;
    return 0;
  }
  if (strcasecmp(choice, "DuplexNoTumble") == 0) return 1;
  if (strcasecmp(choice, "DuplexTumble") == 0) return 2;
  return 0;
}

// Conflicts of the marked choices, less those of the choices the PPDs constrain because there
// they print another choice's planes (Screen Fineness at 600 dpi): a queue may keep such a
// choice as its default. Such a job prints as it always did, the choice kept.
int ConflictsBesidesTheConstraints(ppd_file_t *ppd) {
  int conflicts = ppdConflicts(ppd);
  if (conflicts == 0) return 0;
  constexpr auto &constraints = product::kConstraints;
  bool marked[std::size(constraints)] = {};
  for (size_t i = 0; i < std::size(constraints); ++i)
    marked[i] = ppdIsMarked(ppd, constraints[i].keyword, constraints[i].choice);
  // Counted with the choices they print in their place, then marked again.
  for (size_t i = 0; i < std::size(constraints); ++i)
    if (marked[i]) conflicts = ppdMarkOption(ppd, constraints[i].keyword, constraints[i].printsAs);
  for (size_t i = 0; i < std::size(constraints); ++i)
    if (marked[i]) ppdMarkOption(ppd, constraints[i].keyword, constraints[i].choice);
  return conflicts;
}

}  // namespace

std::string ReadPpdProduct(const char *path, bool *opened) {
  *opened = false;
  if (!path) return {};
  ppd_file_t *ppd = ppdOpenFile(path);
  if (!ppd) return {};
  *opened = true;
  ppd_attr_t *attr = ppdFindAttr(ppd, "Product", nullptr);
  std::string product = attr && attr->value ? attr->value : "";
  ppdClose(ppd);
  return product;
}

ExitStatus ResolveJobOptions(Job &job, const char *optionString) {
  ppd_file_t *ppd = job.g_ppd;
  g_NumOptions = cupsParseOptions(optionString, 0, &g_Options);
  const char *media = cupsGetOption("media", g_NumOptions, g_Options);
  const char *pageSize = cupsGetOption("PageSize", g_NumOptions, g_Options);
  if (media && !pageSize) {
    std::string value = media;  // cupsAddOption may move the option array
    g_NumOptions = cupsAddOption("PageSize", value.c_str(), g_NumOptions, &g_Options);
  }
  ppdMarkDefaults(ppd);
  cupsMarkOptions(ppd, g_NumOptions, g_Options);
  if (ConflictsBesidesTheConstraints(ppd)) {
    std::fputs("INFO: Option conflicts exist. Fixing...\n", stderr);
    ppdMarkOption(ppd, "MediaType", product::kConflictMediaType.ppd);
    if (ConflictsBesidesTheConstraints(ppd)) {
      std::fputs("ERROR: Option conflicts exist. Unable to fix.\n", stderr);
      return ExitStatus::kFailed;
    }
    std::fputs("INFO: Option conflicts exist. Fixing... Done.\n", stderr);
  }
  if (ppd_choice_t *c = ppdFindMarkedChoice(ppd, "PageSize")) {
    int model = PaperModelForName(c->choice);
    if (model >= 0) job.pagemodel = model;
  } else {
    const char *value = cupsGetOption("PageSize", g_NumOptions, g_Options);
    if (!value) {
      job.pagemodel = kCustomPaper;
    } else {
      int model = PaperModelForName(value);
      if (model >= 0) job.pagemodel = model;
    }
  }
  const product::Option &collate = table_options::kCollate;
  ppd_choice_t *marked = ppdFindMarkedChoice(ppd, collate.keyword);
  job.g_CollateMarked = marked && ChoiceCode(collate, marked->choice, 0) != 0;
  // As with the two-sided option: "DrvResolution" when the PPD has it, else the standard
  // "Resolution" that IPP "printer-resolution" and "print-quality" reach.
  if (ppdFindOption(ppd, "DrvResolution")) {
    if (ppd_choice_t *c = ppdFindMarkedChoice(ppd, "DrvResolution"))
      job.dpi = std::strcmp(c->choice, "600dpi") == 0 ? 600 : 1200;
  } else if (ppd_choice_t *c = ppdFindMarkedChoice(ppd, "Resolution")) {
    job.dpi = DpiForResolutionChoice(c->choice);
  }
  return ExitStatus::kOk;
}

void WriteSettingsDump(ppd_file_t *ppd, const char *jobId, const char *title,
                       const char *optionString) {
  std::fprintf(stderr, "DEBUG: [Job name]\nDEBUG: %s\n", OneLine(title).c_str());
  std::fprintf(stderr, "DEBUG: [Job ID]\nDEBUG: %s\n", OneLine(jobId).c_str());
  std::fprintf(stderr, "DEBUG: [Driver recived argument vector]\nDEBUG: %s\n",
               OneLine(optionString).c_str());
  std::fputs("DEBUG: -----------------------------------\nDEBUG: [Driver final settings]\n",
             stderr);
  DumpRows(ppd, kDumpBeforeDuplexOption);
  if (const char *v = cupsGetOption(kPMDuplexingOption, g_NumOptions, g_Options))
    std::fprintf(stderr, "DEBUG: nDuplex  : %s\n", OneLine(v).c_str());
  DumpRows(ppd, kDumpAfterDuplexOption);
}

int DecideDuplexMode(ppd_file_t *ppd) {
  std::fputs("DEBUG: ppdFindMarkedChoice DrvDuplex start\n", stderr);
  // Our PPDs offer the standard "Duplex" option (the one IPP "sides" maps onto); a PPD
  // with "DrvDuplex" decides by that option alone.
  const char *keyword = ppdFindOption(ppd, "DrvDuplex") ? "DrvDuplex" : "Duplex";
  ppd_choice_t *c = ppdFindMarkedChoice(ppd, keyword);
  int mode = DuplexModeForChoice(keyword, c ? c->choice : nullptr);
  if (mode == 0) {
    std::fputs("DEBUG: cupsRasterOpen  start\n", stderr);
    return 0;
  }
  std::string choice = c->choice;
  ppdMarkOption(ppd, keyword, choice.c_str());
  if (ConflictsBesidesTheConstraints(ppd)) {
    std::fputs("ERROR: Option conflicts exist\n", stderr);
    return -1;
  }
  return mode;
}

void FreeJobOptions() {
  cupsFreeOptions(g_NumOptions, g_Options);
  g_NumOptions = 0;
  g_Options = nullptr;
}

void LogPpdOpenFailure(const char *path) {
  int line = 0;
  ppd_status_t status = ppdLastError(&line);
  if (!path)
    std::fputs("DEBUG: The PPD environment variable is not set\n", stderr);
  else
    std::fprintf(stderr, "DEBUG: PPD file \"%s\": %s on line %d\n", OneLine(path).c_str(),
                 ppdErrorString(status), line);
}

ppd_file_t *OpenPpd(const char *path) {
  return path ? ppdOpenFile(path) : nullptr;
}

void ClosePpd(ppd_file_t *ppd) {
  if (ppd) ppdClose(ppd);
}
