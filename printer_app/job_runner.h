// SPDX-License-Identifier: Apache-2.0
// One print job through the filter: builds its options from the job's IPP attributes, runs
// rastertoqx, feeds it raster pages, sends its printer stream to the device, and turns the
// outcome into the job's state reasons and message. Used by the raster callbacks and by the
// document filters (PDF, CUPS raster).
#ifndef PRINTER_APP_JOB_RUNNER_H
#define PRINTER_APP_JOB_RUNNER_H

#include <pappl/pappl.h>

#include <string>

#include "filter_process.h"
#include "job_options.h"

namespace kpa {

class JobRunner : public FilterSink {
 public:
  // countImpressions: the filter's PAGE lines count the job's impressions (documents PAPPL
  // does not count itself).
  JobRunner(pappl_job_t *job, pappl_device_t *device, bool countImpressions)
      : job_(job), device_(device), countImpressions_(countImpressions) {}

  // Starts the filter for the job. pageSize, when given, replaces the PageSize choice derived
  // from the job's media (a raster document whose pages carry their own size). False with the
  // job's message set when the job cannot start.
  bool Start(const pappl_pr_options_t &options, const std::string &pageSize = {});
  // A page: header adjusted for the job (copies, collation, media type) and sent.
  bool StartPage(const cups_page_header2_t &header);
  bool WriteLine(const unsigned char *line, unsigned bytes) {
    return filter_.WriteLine(line, bytes);
  }
  // Ends the job; true when it printed (or was cancelled), false when it failed, with the
  // job's reasons and message set.
  bool Finish();
  // Marks the job as failed for a reason found outside the filter (a bad document).
  void Fail(pappl_jreason_t reason, const std::string &message);

  bool Canceled() override;
  bool Write(const void *data, size_t bytes) override;
  void Message(const FilterMessage &message) override;

  const FilterJobOptions &jobOptions() const { return options_; }

 private:
  pappl_job_t *job_;
  pappl_device_t *device_;
  bool countImpressions_;
  FilterProcess filter_;
  FilterJobOptions options_;
  bool failed_ = false;
  unsigned mediaType_ = 0;  // cupsMediaType of the job's media-type
};

// The filter command for a job (exposed for the tests of the argument and environment
// layout): argv as CUPS passes it and the environment the filter gets.
FilterCommand MakeFilterCommand(const std::string &filter, const std::string &ppd,
                                const std::string &deviceUri, const std::string &libDir,
                                const std::string &printer, int jobId, const std::string &user,
                                const std::string &title, const FilterJobOptions &options,
                                const std::string &contentType, const std::string &tmpDir);

// The cupsMediaType of an IPP media-type (its row in the product table; unknown types as the
// default one).
unsigned MediaTypeCode(const char *ippMediaType);

// True unless the job asked for separate-documents-uncollated-copies.
bool JobWantsCollatedCopies(pappl_job_t *job);

// Sets the job's job-state-message unless it has one: a job gets one message, its outcome.
// PAPPL 1.3 copies the message for Get-Job-Attributes without the job's lock, so replacing
// it frees a string a client thread may be copying; the first message frees nothing. The one
// message replaced is the status refresh's while the device did not open (device_watch.h).
void SetJobMessage(pappl_job_t *job, const std::string &message);

// The job's document file, or nullptr when PAPPL has removed it: PAPPL 1.3 removes the file of
// a job cancelled while its thread starts and then processes the job all the same. Such a job
// is cancelled here again, so that it ends as cancelled; its callback returns true.
const char *JobDocument(pappl_job_t *job);

}  // namespace kpa

#endif
