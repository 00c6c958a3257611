// SPDX-License-Identifier: Apache-2.0
#include "text_documents.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app_paths.h"
#include "document_limits.h"
#include "ghostscript.h"
#include "job_options.h"
#include "job_runner.h"
#include "models.h"
#include "raster_documents.h"

namespace kpa {
namespace {

std::string TextToPdfPath() {
  const char *env = std::getenv("KAVREN_TEXTTOPDF");
  return env && *env ? env : KPA_CUPS_FILTER_DIR "/texttopdf";
}

struct OptionsDeleter {
  void operator()(pappl_pr_options_t *o) const { papplJobDeletePrintOptions(o); }
};

// Runs texttopdf on the job's document into pdf; "" when it worked, else why not.
std::string ConvertText(pappl_job_t *job, const char *file, const std::string &pdf,
                        const std::string &tmpDir, ConverterStop *stop) {
  std::unique_ptr<pappl_pr_options_t, OptionsDeleter> options(
      papplJobCreatePrintOptions(job, 0, false));
  pappl_printer_t *printer = papplJobGetPrinter(job);
  const Model *model = FindModelByDriver(papplPrinterGetDriverName(printer));
  std::string pageSize =
      options ? PageSizeChoice(options->media.size_width, options->media.size_length) : "";
  const char *user = papplJobGetUsername(job), *title = papplJobGetName(job);
  std::vector<std::string> args = {TextToPdfPath(),
                                   std::to_string(papplJobGetID(job)),
                                   user ? user : "anonymous",
                                   title ? title : "Untitled",
                                   "1",
                                   pageSize.empty() ? "" : "PageSize=" + pageSize,
                                   file};
  std::vector<std::string> env = {"PATH=/usr/bin:/bin",
                                  "TMPDIR=" + tmpDir,
                                  "HOME=" + tmpDir,
                                  "CHARSET=utf-8",
                                  "CONTENT_TYPE=text/plain",
                                  "FINAL_CONTENT_TYPE=application/pdf",
                                  "SOFTWARE=kavren-printer-app/" KPA_VERSION};
  if (model) env.push_back("PPD=" + Paths().ppdDir + "/" + model->ppd);
  int out = open(pdf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return std::string("cannot create the PDF: ") + std::strerror(errno);
  ConverterRun conv([job] { return papplJobIsCanceled(job); }, Limits().pageTime);
  std::string why;
  if (!conv.Start(args, env)) {
    why = "texttopdf could not be started: " + conv.error();
  } else {
    unsigned char buf[65536];
    ssize_t n;
    while ((n = conv.Read(buf, sizeof buf)) > 0)
      if (write(out, buf, static_cast<size_t>(n)) != n) {
        why = std::string("cannot write the PDF: ") + std::strerror(errno);
        break;
      }
    const bool ok = conv.Finish(n != 0 || !why.empty());
    *stop = conv.stop();
    if (why.empty() && conv.stop() == ConverterStop::TimedOut)
      why = "texttopdf took longer than " + std::to_string(Limits().pageTime.count()) + " s";
    else if (why.empty() && (n < 0 || !ok))
      why = "texttopdf failed" + (GhostscriptReason(conv.stderrText()).empty()
                                      ? std::string()
                                      : ": " + GhostscriptReason(conv.stderrText()));
  }
  close(out);
  return why;
}

}  // namespace

bool PrintText(pappl_job_t *job, pappl_device_t *device, void *) {
  const char *file = JobDocument(job);
  if (!file) return true;
  PrivateDir tmp(papplGetTempDir());
  JobRunner failure(job, device, true);
  if (!tmp.ok()) {
    failure.Fail(PAPPL_JREASON_ABORTED_BY_SYSTEM,
                 std::string("Unable to make the job's temporary folder: ") + std::strerror(errno));
    return false;
  }
  const std::string pdf = tmp.path() + "/text.pdf";
  ConverterStop stop = ConverterStop::None;
  std::string why = ConvertText(job, file, pdf, tmp.path(), &stop);
  if (stop == ConverterStop::Canceled) {
    SetJobMessage(job, "Job canceled.");
    return true;
  }
  if (!why.empty()) {
    failure.Fail(PAPPL_JREASON_DOCUMENT_FORMAT_ERROR,
                 "The text document could not be converted: " + why + ".");
    return false;
  }
  return PrintPdfFile(job, device, pdf.c_str(), tmp.path());
}

}  // namespace kpa
