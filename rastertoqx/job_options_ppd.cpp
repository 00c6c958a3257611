// SPDX-License-Identifier: Apache-2.0
#include <strings.h>

#include <cstdio>
#include <cstring>

#include "geometry.h"
#include "job_options.h"
#include "job_state.h"
#include "log_text.h"
#include "page_resolution.h"
#include "product/media_types.h"

namespace {

int g_NumOptions = 0;  // the parsed job options, kept for the job
cups_option_t *g_Options = nullptr;

struct DumpRow {
  const char *keyword;
  const char *format;
};

// Marked choices written by the settings dump, in order. The PMDuplexing option line
// stands after "DrvDuplex"; the passcode is masked.
constexpr DumpRow kDumpBeforeDuplexOption[] = {
    {"PageSize", "DEBUG: PageSize : %s\n"},
    {"DrvResolution", "DEBUG: Resolution : %s\n"},
    {"PageRegion", "DEBUG: PageRegion : %s\n"},
    {"ImageableArea", "DEBUG: ImageableArea : %s\n"},
    {"PaperDimension", "DEBUG: PaperDimension : %s\n"},
    {"Resolution", "DEBUG: Resolution : %s\n"},
    {"ColorModel", "DEBUG: ColorModel : %s\n"},
    {"ImageRotation", "DEBUG: ImageRotation : %s\n"},
    {"TonerMode", "DEBUG: Toner Saving Mode : %s\n"},
    {"GrayGuarantee", "DEBUG: Gray Guarantee : %s\n"},
    {"ImageEnh", "DEBUG: ImageEnh : %s\n"},
    {"KRColorDensityBlackLow", "DEBUG: KRColorDensityBlackLow : %s\n"},
    {"KRColorDensityBlackMid", "DEBUG: KRColorDensityBlackMid : %s\n"},
    {"KRColorDensityBlackHigh", "DEBUG: KRColorDensityBlackHigh : %s\n"},
    {"KRColorDensityMagentaLow", "DEBUG: KRColorDensityMagentaLow : %s\n"},
    {"KRColorDensityMagentaMid", "DEBUG: KRColorDensityMagentaMid : %s\n"},
    {"KRColorDensityMagentaHigh", "DEBUG: KRColorDensityMagentaHigh : %s\n"},
    {"KRColorDensityYellowLow", "DEBUG: KRColorDensityYellowLow : %s\n"},
    {"KRColorDensityYellowMid", "DEBUG: KRColorDensityYellowMid : %s\n"},
    {"KRColorDensityYellowHigh", "DEBUG: KRColorDensityYellowHigh : %s\n"},
    {"Collate", "DEBUG: Collate : %s\n"},
    {"MediaType", "DEBUG: MediaType : %s\n"},
    {"KRSaveBlankSheet", "DEBUG: KRSaveBlankSheet  : %s\n"},
    {"DrvDuplex", "DEBUG: DrvDuplex  : %s\n"},
};
constexpr DumpRow kDumpAfterDuplexOption[] = {
    {"MMSI", "DEBUG: MMSI  : %s\n"},
    {"StpBrightness", "DEBUG: Brightness  : %s\n"},
    {"JobType", "DEBUG: Job Type  : %s\n"},
    {"JobNameMode", "DEBUG: Job Name Mode  : %s\n"},
    {"JobUserID", "DEBUG: UserID  : %s\n"},
    {"JobPasscode", nullptr},
    {"JobName", "DEBUG: New Job Name  : %s\n"},
};

template <std::size_t N>
void DumpRows(ppd_file_t *ppd, const DumpRow (&rows)[N]) {
  for (const DumpRow &row : rows) {
    ppd_choice_t *c = ppdFindMarkedChoice(ppd, row.keyword);
    if (!c) continue;
    if (row.format)
      std::fprintf(stderr, row.format, OneLine(c->choice).c_str());
    else
      std::fputs("DEBUG: Passcode  : ****\n", stderr);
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

// Conflicts of the marked choices, less the one of Screen Fineness at 600 dpi: the PPDs
// constrain Fineness to 1200 dpi, since at 600 dpi it gives the Gradation screen, but a queue
// may keep it as its default at 600 dpi. Such a job prints as it always did, the choice kept.
int ConflictsBesidesTheScreen(ppd_file_t *ppd) {
  const int conflicts = ppdConflicts(ppd);
  if (conflicts == 0 || !ppdIsMarked(ppd, "Screen", "Fineness")) return conflicts;
  const int besides = ppdMarkOption(ppd, "Screen", "Gradation");
  ppdMarkOption(ppd, "Screen", "Fineness");
  return besides;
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
  if (ConflictsBesidesTheScreen(ppd)) {
    std::fputs("INFO: Option conflicts exist. Fixing...\n", stderr);
    ppdMarkOption(ppd, "MediaType", product::kConflictMediaType.ppd);
    if (ConflictsBesidesTheScreen(ppd)) {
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
  ppd_choice_t *collate = ppdFindMarkedChoice(ppd, "Collate");
  job.g_CollateMarked = collate && strcasecmp(collate->choice, "True") == 0;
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
  if (ConflictsBesidesTheScreen(ppd)) {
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
