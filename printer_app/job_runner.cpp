// SPDX-License-Identifier: Apache-2.0
#include "job_runner.h"

#include <signal.h>

#include <cmath>
#include <cstring>

#include "app_paths.h"
#include "device_watch.h"
#include "models.h"
#include "network_devices.h"
#include "product/media_types.h"

namespace kpa {

// Carries one job through the filter process and turns the way it ends into the job's state and
// message. Start merges the printer's vendor defaults into the job's options, builds the command
// and launches the filter with the runner as its sink. Pages then go in through StartPage and
// WriteLine, while the filter's output, messages and cancel checks come back through Write,
// Message and Canceled. Finish waits for the result and has a network device send what it
// collected. A failure at any stage goes through Fail, whose failed_ flag keeps Finish from
// reporting success.
unsigned MediaTypeCode(const char *ippMediaType) {
  const product::MediaType *type =
      ippMediaType ? product::FindMediaTypeByIpp(ippMediaType) : nullptr;
  return (type ? *type : product::kDefaultMediaType).cupsMediaType;
}

bool JobWantsCollatedCopies(pappl_job_t *job) {
  // A job without the attribute, or with no string in it, gets collated copies.
  ipp_attribute_t *attr = papplJobGetAttribute(job, "multiple-document-handling");
  const char *value = attr ? ippGetString(attr, 0, nullptr) : nullptr;
  return !value || std::strcmp(value, "separate-documents-uncollated-copies") != 0;
}

void SetJobMessage(pappl_job_t *job, const std::string &message) {
  // The status refresh's word that the device does not open yet is no outcome.
  const char *now = papplJobGetMessage(job);
  // The text is an argument of "%s", so a percent sign in it is not read as a format.
  if (!now || IsDeviceRetryMessage(now)) papplJobSetMessage(job, "%s", message.c_str());
}

const char *JobDocument(pappl_job_t *job) {
  const char *file = papplJobGetFilename(job);
  if (!file) {
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The job was cancelled before it started.");
    papplJobCancel(job);
  }
  return file;
}

FilterCommand MakeFilterCommand(const std::string &filter, const std::string &ppd,
                                const std::string &deviceUri, const std::string &libDir,
                                const std::string &printer, int jobId, const std::string &user,
                                const std::string &title, const FilterJobOptions &options,
                                const std::string &contentType, const std::string &tmpDir) {
  FilterCommand c;
  c.program = filter;
  // The order is fixed by position: printer, job id, user, title, copies, options. Two copies on
  // A4 end in "2" and "PageSize=A4 ...".
  c.argv = {printer, std::to_string(jobId),          user,
            title,   std::to_string(options.copies), options.options};
  c.env = {"PPD=" + ppd,
           "DEVICE_URI=" + deviceUri,
           "KAVREN_LIBDIR=" + libDir,
           "PRINTER=" + printer,
           "CONTENT_TYPE=" + contentType,
           "FINAL_CONTENT_TYPE=application/vnd.cups-raster",
           "SOFTWARE=kavren-printer-app/" KPA_VERSION,
           "TMPDIR=" + tmpDir,
           "PATH=/usr/bin:/bin",
           "CHARSET=utf-8"};
  for (auto &e : PassedEnvironment()) c.env.push_back(e);
  return c;
}

bool JobRunner::Start(const pappl_pr_options_t &options, const std::string &pageSize) {
  pappl_printer_t *printer = papplJobGetPrinter(job_);
  const Model *model = FindModelByDriver(papplPrinterGetDriverName(printer));
  // The model supplies the PPD the filter reads, so a printer with an unknown driver name cannot
  // go on.
  if (!model) {
    Fail(PAPPL_JREASON_ABORTED_BY_SYSTEM, "The printer has no Kavren driver.");
    return false;
  }
  // PAPPL 1.3 looks for the printer's vendor defaults among the job's attributes, so a
  // default set in the web interface would not reach the job: add them here.
  int numVendor = 0;
  // A list of its own, because the caller's options are const; cupsAddOption copies names and
  // values, and the list is freed once the filter options are built.
  cups_option_t *vendor = nullptr;
  for (int i = 0; i < options.num_vendor; ++i)
    numVendor = cupsAddOption(options.vendor[i].name, options.vendor[i].value, numVendor, &vendor);
  ipp_t *driverAttrs = papplPrinterGetDriverAttributes(printer);
  for (const VendorOption &v : VendorOptions()) {
    // A value the job brought itself wins over the printer's default.
    if (cupsGetOption(v.name, numVendor, vendor)) continue;
    std::string def = std::string(v.name) + "-default";
    if (ipp_attribute_t *a = ippFindAttribute(driverAttrs, def.c_str(), IPP_TAG_ZERO)) {
      char value[256];
      // The default becomes text whatever its IPP type, so a boolean arrives as "true" or "false"
      // and an integer as digits.
      ippAttributeString(a, value, sizeof value);
      numVendor = cupsAddOption(v.name, value, numVendor, &vendor);
    }
  }
  // PAPPL hands out a copy of the attributes, which the caller must delete.
  ippDelete(driverAttrs);
  // Only the vendor list differs from the job's options. The copy borrows that list, so it must
  // not be used after cupsFreeOptions.
  pappl_pr_options_t withDefaults = options;
  withDefaults.num_vendor = numVendor;
  withDefaults.vendor = vendor;
  options_ = BuildFilterOptions(withDefaults, JobWantsCollatedCopies(job_), pageSize);
  cupsFreeOptions(numVendor, vendor);
  mediaType_ = MediaTypeCode(options.media.type);
  // Checked before the filter is launched, so an unprintable job starts no process.
  if (!options_.error.empty()) {
    Fail(PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, options_.error);
    return false;
  }
  const AppPaths &paths = Paths();
  const char *uri = papplPrinterGetDeviceURI(printer);
  const char *user = papplJobGetUsername(job_), *title = papplJobGetName(job_);
  FilterCommand cmd = MakeFilterCommand(
      paths.filter, paths.ppdDir + "/" + model->ppd, uri ? uri : "", paths.libDir,
      papplPrinterGetName(printer), papplJobGetID(job_), user ? user : "anonymous",
      title ? title : "Untitled", options_, papplJobGetFormat(job_), papplGetTempDir());
  papplLogJob(job_, PAPPL_LOGLEVEL_DEBUG, "Filter options: %s", options_.options.c_str());
  if (!filter_.Start(cmd, this)) {
    // The result is read before Fail, which aborts the filter.
    const FilterResult &r = filter_.result();
    Fail(PAPPL_JREASON_ABORTED_BY_SYSTEM,
         "The printer driver could not be started: " + r.startError);
    return false;
  }
  return true;
}

bool JobRunner::StartPage(const cups_page_header2_t &header) {
  // Works on a copy, as the caller's header is const. Copies, collation and media type come from
  // what Start stored, so Start must have succeeded first.
  cups_page_header2_t h = header;
  h.NumCopies = static_cast<unsigned>(options_.copies);
  h.Collate = options_.collate ? CUPS_TRUE : CUPS_FALSE;
  h.cupsMediaType = mediaType_;
  // A named size carries the PPD's size in points, as CUPS's own raster filters write it.
  if (const MediaSize *m =
          FindMediaSize(static_cast<int>(std::lround(h.PageSize[0] * 2540.0 / 72.0)),
                        static_cast<int>(std::lround(h.PageSize[1] * 2540.0 / 72.0)))) {
    // The lookup takes hundredths of millimetres: 595 points become 20990, within 1 mm of A4's
    // 21000. A size that matches no named one keeps the points it came with.
    h.PageSize[0] = static_cast<unsigned>(m->widthPt);
    h.PageSize[1] = static_cast<unsigned>(m->lengthPt);
  }
  return filter_.WriteHeader(&h);
}

bool JobRunner::Canceled() {
  return papplJobIsCanceled(job_);
}

bool JobRunner::Write(const void *data, size_t bytes) {
  // A short write counts as a failure just like an error return.
  return papplDeviceWrite(device_, data, bytes) == static_cast<ssize_t>(bytes);
}

// Status lines go to the log only: the job's message is its outcome (SetJobMessage).
void JobRunner::Message(const FilterMessage &m) {
  switch (m.kind) {
    case MessageKind::Page: {
      if (countImpressions_) {
        int done = papplJobGetImpressionsCompleted(job_);
        // PAPPL adds the number given to its count, so only the difference is passed: with 3 done,
        // page 5 adds 2. A repeated or lower page number adds nothing.
        if (m.page > done) papplJobSetImpressionsCompleted(job_, m.page - done);
      }
      papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "Page %d, %d copies.", m.page, m.copies);
      break;
    }
    case MessageKind::Error:
      papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", m.text.c_str());
      break;
    case MessageKind::Warning:
      papplLogJob(job_, PAPPL_LOGLEVEL_WARN, "%s", m.text.c_str());
      break;
    case MessageKind::Info:
      papplLogJob(job_, PAPPL_LOGLEVEL_INFO, "%s", m.text.c_str());
      break;
    default:
      papplLogJob(job_, PAPPL_LOGLEVEL_DEBUG, "%s", m.text.c_str());
      break;
  }
}

void JobRunner::Fail(pappl_jreason_t reason, const std::string &message) {
  // Set first, so that a later Finish returns false and keeps the reason recorded here.
  failed_ = true;
  filter_.Abort();
  papplLogJob(job_, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
  papplJobSetReasons(job_, reason, PAPPL_JREASON_NONE);
  SetJobMessage(job_, message);
}

bool JobRunner::Finish() {
  // A filter that never started has no result to wait for.
  if (!filter_.result().started) return false;
  const FilterResult &r = filter_.Finish();
  // Pushes out what PAPPL still buffers, before any outcome is decided.
  papplDeviceFlush(device_);
  // The filter is still finished above for a job that failed earlier; only the verdict is skipped,
  // as Fail has given it.
  if (failed_) return false;
  // Tested ahead of the errors, so a cancelled job whose filter also ended badly is reported as
  // cancelled.
  if (r.canceled || papplJobIsCanceled(job_)) {
    SetJobMessage(job_, "Job canceled.");
    return true;
  }
  // Comes before the signal and exit status, so a lost device is named as the cause even when the
  // filter ended badly too.
  if (r.deviceError) {
    Fail(PAPPL_JREASON_ERRORS_DETECTED, "Unable to send the job to the printer.");
    return false;
  }
  if (r.signal) {
    Fail(PAPPL_JREASON_ABORTED_BY_SYSTEM,
         std::string("The printer driver crashed (") + strsignal(r.signal) + ").");
    return false;
  }
  if (r.exitStatus != 0) {
    Fail(PAPPL_JREASON_ABORTED_BY_SYSTEM,
         "The printer driver failed (exit status " + std::to_string(r.exitStatus) + ")" +
             (r.lastError.empty() ? std::string(".") : ": " + r.lastError));
    return false;
  }
  if (r.rasterError) {
    Fail(PAPPL_JREASON_ABORTED_BY_SYSTEM, "The printer driver stopped reading the job.");
    return false;
  }
  // Comes last, so a network printer gets the job only after the filter ended without an error.
  // Devices of other schemes have received their data through Write already, and the call returns
  // true for them.
  if (std::string err; !SendNetworkJob(device_, &err)) {
    Fail(PAPPL_JREASON_ERRORS_DETECTED, "Unable to send the job to the printer: " + err + ".");
    return false;
  }
  SetJobMessage(job_, "Printed.");
  return true;
}

}  // namespace kpa
