// SPDX-License-Identifier: Apache-2.0
#include "driver.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "device_schemes.h"
#include "document_formats.h"
#include "job_options.h"
#include "job_resolution.h"
#include "job_runner.h"
#include "models.h"
#include "paper_margins.h"
#include "printer_icon.h"
#include "printer_status.h"
#include "raster_documents.h"
#include "test_page.h"

namespace kpa {
namespace {

// The job's runner between rstartjob and rendjob.
JobRunner *RunnerOf(pappl_job_t *job) {
  // Null before StartJob has stored a runner and again once EndJob has cleared it, which is why
  // the callbacks that call this test the result.
  return static_cast<JobRunner *>(papplJobGetData(job));
}

// Pages PAPPL repeats for copies of an image are dropped: the filter makes the copies.
struct RasterJob : JobRunner {
  RasterJob(pappl_job_t *job, pappl_device_t *device) : JobRunner(job, device, false) {}
  // The highest page number handed on so far. It starts at 0, so pages have to be numbered from 1
  // to get through.
  unsigned lastPage = 0;
  bool skipping = false;
};

// The runner belongs to the unique_ptr until Start has succeeded; then the job's data pointer owns
// it, until EndJob takes it back. After a failure the job's data is left unset.
bool StartJob(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *device) {
  auto runner = std::make_unique<RasterJob>(job, device);
  if (!runner->Start(*options)) {
    // A failed start is finished here, because EndJob will find no runner to finish.
    runner->Finish();
    return false;
  }
  papplJobSetData(job, runner.release());
  return true;
}

bool StartPage(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned page) {
  auto *r = static_cast<RasterJob *>(RunnerOf(job));
  if (!r) return false;
  // For page numbers 1, 1, 2 the second 1 is not above lastPage and is skipped, while 2 goes
  // through. WriteLine reads the flag to drop the lines of the same page.
  r->skipping = page <= r->lastPage;
  if (r->skipping) return true;
  r->lastPage = page;
  // A page the runner refuses counts as a failure unless the job was cancelled: then true is
  // returned, so cancelling does not look like a driver error.
  return r->StartPage(options->header) || papplJobIsCanceled(job);
}

// The line number is ignored: lines join the stream in the order of the calls, cupsBytesPerLine
// bytes at a time. Lines of a skipped page are swallowed with true, so that PAPPL carries on.
bool WriteLine(pappl_job_t *job, pappl_pr_options_t *options, pappl_device_t *, unsigned,
               const unsigned char *line) {
  auto *r = static_cast<RasterJob *>(RunnerOf(job));
  if (!r) return false;
  if (r->skipping) return true;
  return r->WriteLine(line, options->header.cupsBytesPerLine) || papplJobIsCanceled(job);
}

// Nothing to send: CUPS raster has no end-of-page mark, the height in the page header tells how
// many lines belong to it.
bool EndPage(pappl_job_t *, pappl_pr_options_t *, pappl_device_t *, unsigned) {
  return true;
}

bool EndJob(pappl_job_t *job, pappl_pr_options_t *, pappl_device_t *) {
  // Takes the runner back from the job, so it is deleted on return, after Finish has given its
  // result. A job without a runner ends with false.
  std::unique_ptr<JobRunner> r(RunnerOf(job));
  papplJobSetData(job, nullptr);
  return r && r->Finish();
}

void SetMedia(pappl_media_col_t *col, const MediaSize &size) {
  // Has to come first: it would wipe the margins and strings set below, and it leaves the fields
  // not set here at 0.
  std::memset(col, 0, sizeof *col);
  std::snprintf(col->size_name, sizeof col->size_name, "%s", size.pwg);
  // PAPPL counts in hundredths of a millimetre and nothing is converted here, so the size table
  // has to use the same unit: 210 mm is 21000.
  col->size_width = size.width;
  col->size_length = size.length;
  std::snprintf(col->source, sizeof col->source, "main");
  std::snprintf(col->type, sizeof col->type, "%s", product::kDefaultMediaType.ipp);
  SetMediaMargins(col);
}

// "NAME-supported" and "NAME-default" of the vendor attributes.
ipp_t *VendorAttributes() {
  ipp_t *attrs = ippNew();
  // Colour is rendered by the colour library's own matching; no rendering intents to choose.
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr,
               "auto");
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr,
               "auto");
  ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  for (const VendorOption &o : VendorOptions()) {
    std::string sup = std::string(o.name) + "-supported", def = std::string(o.name) + "-default";
    switch (o.kind) {
      case VendorKind::Keyword: {
        std::vector<const char *> values;
        for (const VendorChoice &c : o.choices) values.push_back(c.ipp);
        ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, sup.c_str(),
                      static_cast<int>(values.size()), nullptr, values.data());
        ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, def.c_str(), nullptr, o.defaultValue);
        break;
      }
      case VendorKind::Integer:
        ippAddIntegers(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, sup.c_str(),
                       static_cast<int>(o.values.size()), o.values.data());
        // Integer options start at 0 whatever defaultValue says, so 0 has to be among the values
        // listed as supported.
        ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, def.c_str(), 0);
        break;
      case VendorKind::Boolean:
        ippAddBoolean(attrs, IPP_TAG_PRINTER, sup.c_str(), 1);
        ippAddBoolean(attrs, IPP_TAG_PRINTER, def.c_str(), 0);
        break;
    }
  }
  return attrs;
}

// The printers have no panel the stream can reach: identification is logged.
void Identify(pappl_printer_t *printer, pappl_identify_actions_t, const char *message) {
  papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: %s", message ? message : "");
}

}  // namespace

int ResetUnofferedVendorDefaults(pappl_printer_t *printer) {
  ipp_t *attrs = papplPrinterGetDriverAttributes(printer);
  int num = 0;
  cups_option_t *reset = nullptr;
  for (const VendorOption &o : VendorOptions()) {
    const std::string def = std::string(o.name) + "-default";
    ipp_attribute_t *a = ippFindAttribute(attrs, def.c_str(), IPP_TAG_ZERO);
    if (!a) continue;
    char value[256];
    ippAttributeString(a, value, sizeof value);
    if (!VendorDefaultSupported(o, value)) {
      papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "%s %s is no longer offered: %s instead.",
                      def.c_str(), value, o.defaultValue);
      num = cupsAddOption(o.name, o.defaultValue, num, &reset);
    }
  }
  ippDelete(attrs);
  if (num > 0) {
    // The current driver data is read and passed back unchanged, so the call replaces the vendor
    // defaults in the list and leaves the other defaults as they are.
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    papplPrinterSetDriverDefaults(printer, &data, num, reset);
  }
  cupsFreeOptions(num, reset);
  return num;
}

const std::vector<pappl_pr_driver_t> &DriverList() {
  static const std::vector<pappl_pr_driver_t> list = [] {
    std::vector<pappl_pr_driver_t> v;
    for (const Model &m : Models()) v.push_back({m.driver, m.description, m.deviceId, nullptr});
    return v;
  }();
  return list;
}

bool DriverCallback(pappl_system_t *system, const char *driverName, const char *deviceUri,
                    const char *, pappl_pr_driver_data_t *d, ipp_t **attrs, void *) {
  // Both checks come before anything is written to d or attrs, so a refusal leaves them untouched.
  if (!IsDrivenDeviceUri(deviceUri ? deviceUri : "")) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR,
             "Device URI '%s' refused: not a scheme this driver uses.", deviceUri ? deviceUri : "");
    return false;
  }
  const Model *model = FindModelByDriver(driverName ? driverName : "");
  if (!model) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unknown driver '%s'.", driverName ? driverName : "");
    return false;
  }
  d->rstartjob_cb = StartJob;
  d->rstartpage_cb = StartPage;
  d->rwriteline_cb = WriteLine;
  d->rendpage_cb = EndPage;
  d->rendjob_cb = EndJob;
  // Files already in d->format go to this callback whole, instead of through the raster callbacks
  // above.
  d->printfile_cb = PrintCupsRaster;
  d->status_cb = PrinterStatus;
  d->delete_cb = PrinterDeleted;
  d->testpage_cb = TestPageFile;
  d->format = kCupsRasterType;
  std::snprintf(d->make_and_model, sizeof d->make_and_model, "%s", model->description);
  d->ppm = 20;
  d->ppm_color = 20;
  d->kind = PAPPL_KIND_DOCUMENT;
  d->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
  d->color_default = PAPPL_COLOR_MODE_AUTO;
  d->content_default = PAPPL_CONTENT_AUTO;
  d->quality_default = IPP_QUALITY_NORMAL;
  d->scaling_default = PAPPL_SCALING_AUTO;
  d->orient_default = IPP_ORIENT_PORTRAIT;
  for (int i = 0; i < 3; ++i) {
    // The pointer is stored, not the bytes, so the icon data has to outlive this call.
    d->icons[i].data = PrinterIcon(i).data();
    d->icons[i].datalen = PrinterIcon(i).size();
  }
  d->identify_cb = Identify;
  d->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  d->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
  d->has_supplies = true;
  d->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8 | PAPPL_PWG_RASTER_TYPE_SRGB_8;
  d->duplex = PAPPL_DUPLEX_NORMAL;
  d->sides_supported =
      PAPPL_SIDES_ONE_SIDED | PAPPL_SIDES_TWO_SIDED_LONG_EDGE | PAPPL_SIDES_TWO_SIDED_SHORT_EDGE;
  d->sides_default = PAPPL_SIDES_ONE_SIDED;
  d->finishings = PAPPL_FINISHINGS_NONE;
  // Each resolution once; print-quality chooses among them in the job's options
  // (job_resolution.h).
  d->num_resolution = 0;
  for (int dpi : Resolutions()) {
    if (d->num_resolution == PAPPL_MAX_RESOLUTION) break;
    d->x_resolution[d->num_resolution] = d->y_resolution[d->num_resolution] = dpi;
    ++d->num_resolution;
  }
  d->x_default = d->y_default = DefaultResolution();
  // The filter takes full-page rasters and leaves the right 23.76 points of a sheet blank.
  // PAPPL has one left/right and one bottom/top margin: 0 here, and the printer's attributes
  // report each side's own (paper_margins.h).
  d->borderless = false;
  d->left_right = 0;
  d->bottom_top = 0;
  d->num_media = 0;
  // The table's sizes plus the two custom entries have to fit d->media. The custom pair gives the
  // smallest and largest size between which PAPPL accepts other sizes.
  for (const MediaSize &m : MediaSizes()) d->media[d->num_media++] = m.pwg;
  d->media[d->num_media++] = kCustomMinPwg;
  d->media[d->num_media++] = kCustomMaxPwg;
  // The first entry of the table is the default, so its order matters and it must not be empty.
  SetMedia(&d->media_default, MediaSizes()[0]);
  d->num_source = 1;
  d->source[0] = "main";
  d->media_ready[0] = d->media_default;
  d->num_type = 0;
  for (const MediaType &t : MediaTypes()) d->type[d->num_type++] = t.ipp;
  d->num_bin = 1;
  d->bin[0] = "face-down";
  d->bin_default = 0;
  d->num_vendor = 0;
  // These names have to match the attributes from VendorAttributes; both loops walk VendorOptions,
  // so a new option appears in both.
  for (const VendorOption &o : VendorOptions()) d->vendor[d->num_vendor++] = o.name;
  *attrs = VendorAttributes();
  return true;
}

const char *AutoAddCallback(const char *, const char *, const char *deviceId, void *) {
  return deviceId ? DriverForDeviceId(deviceId) : nullptr;
}

const char *DetectFormat(const unsigned char *header, size_t size, void *) {
  return SniffDocumentFormat(header, size);
}

}  // namespace kpa
