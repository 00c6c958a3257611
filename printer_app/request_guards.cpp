// SPDX-License-Identifier: Apache-2.0
#include "request_guards.h"

#include <avahi-client/client.h>
#include <avahi-common/simple-watch.h>

#include <cstring>
#include <memory>
#include <vector>

#include "job_options.h"
#include "job_runner.h"
#include "pappl_internals.h"

namespace kpa {
namespace {

// Checks that step in ahead of PAPPL's own handling of requests and jobs. The guards that take a
// client or a job return true when they have dealt with the case, so the caller must stop there,
// and false when PAPPL should carry on. Some only answer the client, while RefuseBusyRaster
// cancels the job and HoldJobWithoutDocument holds it. Two further checks look at vendor option
// defaults and at whether the Avahi daemon is running.
bool IsRaster(const char *format) {
  return format &&
         (std::strcmp(format, "image/pwg-raster") == 0 || std::strcmp(format, "image/urf") == 0);
}

bool ReleasesTheJob(pappl_client_t *client) {
  switch (papplClientGetOperation(client)) {
    case IPP_OP_RELEASE_JOB:
      return true;
    // Hold-Job with job-hold-until "no-hold" has the effect of a release, so it counts as one;
    // without that keyword it does not.
    case IPP_OP_HOLD_JOB: {
      ipp_attribute_t *until =
          ippFindAttribute(papplClientGetRequest(client), "job-hold-until", IPP_TAG_KEYWORD);
      const char *value = until ? ippGetString(until, 0, nullptr) : nullptr;
      return value && std::strcmp(value, "no-hold") == 0;
    }
    default:
      return false;
  }
}

// The other job the printer is printing, if any.
bool PrintingAnotherJob(pappl_printer_t *printer, pappl_job_t *job) {
  struct Search {
    pappl_job_t *self;
    bool found = false;
  } search{job};
  papplPrinterIterateActiveJobs(
      printer,
      [](pappl_job_t *j, void *data) {
        auto *s = static_cast<Search *>(data);
        // The job itself is skipped, as it may already be in the processing state.
        if (j != s->self && papplJobGetState(j) == IPP_JSTATE_PROCESSING) s->found = true;
      },
      &search, 1, 0);
  return search.found;
}

}  // namespace

bool RefuseReleaseWithoutDocument(pappl_client_t *client) {
  pappl_job_t *job = papplClientGetJob(client);
  if (!job || !ReleasesTheJob(client) || papplJobGetState(job) != IPP_JSTATE_HELD ||
      papplJobGetFilename(job))
    return false;
  // Only an authorized client gets this explanation. The result is true either way, so the release
  // does not go ahead.
  if (_papplPrinterIsAuthorized(client))
    papplClientRespondIPP(client, IPP_STATUS_ERROR_NOT_POSSIBLE,
                          "The job has no document yet: send it (Send-Document) first.");
  return true;
}

bool RefuseUnsupportedVendorValues(pappl_client_t *client) {
  switch (papplClientGetOperation(client)) {
    case IPP_OP_PRINT_JOB:
    case IPP_OP_CREATE_JOB:
    case IPP_OP_VALIDATE_JOB:
      break;
    default:
      return false;
  }
  ipp_t *request = papplClientGetRequest(client);
  // Values are collected first, so that the answer can name each bad attribute and not just the
  // first.
  std::vector<ipp_attribute_t *> bad;
  for (ipp_attribute_t *a = ippFirstAttribute(request); a; a = ippNextAttribute(request)) {
    const char *name = ippGetName(a);
    // Attributes outside the job group are ignored, as are the nameless ones that separate groups.
    if (ippGetGroupTag(a) != IPP_TAG_JOB || !name) continue;
    const VendorOption *option = FindVendorOption(name);
    // Names that are not vendor options are left to PAPPL.
    if (option && !VendorAttributeSupported(*option, a)) bad.push_back(a);
  }
  if (bad.empty()) return false;
  // Unread document data has to be taken off the connection before the answer, or it would be read
  // as the next request.
  if (_papplClientHaveDocumentData(client)) _papplClientFlushDocumentData(client);
  if (!_papplPrinterIsAuthorized(client)) return true;
  for (ipp_attribute_t *a : bad) papplClientRespondIPPUnsupported(client, a);
  return true;
}

bool AnsweredBeforePappl(pappl_client_t *client) {
  // The second guard runs only if the first did not act, so a request is not answered twice.
  return RefuseReleaseWithoutDocument(client) || RefuseUnsupportedVendorValues(client);
}

bool RefuseBusyRaster(pappl_client_t *client, pappl_job_t *job) {
  // Other formats, such as PDF, pass here even while the printer is busy.
  if (!IsRaster(papplJobGetFormat(job)) || !PrintingAnotherJob(papplJobGetPrinter(job), job))
    return false;
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Refused: the printer is printing another job.");
  if (_papplClientHaveDocumentData(client)) _papplClientFlushDocumentData(client);
  SetJobMessage(job, "Refused: the printer was printing another job.");
  papplJobCancel(job);
  papplClientRespondIPP(client, IPP_STATUS_ERROR_BUSY, "Currently printing another job.");
  return true;
}

bool HoldJobWithoutDocument(pappl_job_t *job) {
  // A job without a format has received no document.
  if (papplJobGetFormat(job)) return false;
  papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The job has no document yet: held until released.");
  papplJobHold(job, nullptr, "indefinite", 0);
  // With this job held, the printer can go on to another waiting job.
  _papplPrinterCheckJobs(papplJobGetPrinter(job));
  return true;
}

// Returns the name of the first vendor option whose default is not supported, or an empty string
// if there is none. Unknown options are skipped, and a null value is checked as an empty one.
std::string UnsupportedVendorDefault(int numVendor, cups_option_t *vendor) {
  for (int i = 0; i < numVendor; ++i) {
    const VendorOption *option = FindVendorOption(vendor[i].name);
    if (option && !VendorDefaultSupported(*option, vendor[i].value ? vendor[i].value : ""))
      return vendor[i].name;
  }
  return {};
}

bool AvahiRunning() {
  struct PollDeleter {
    void operator()(AvahiSimplePoll *p) const { avahi_simple_poll_free(p); }
  };
  struct ClientDeleter {
    void operator()(AvahiClient *c) const { avahi_client_free(c); }
  };
  // Declared before the client, so that the client is freed first: it uses this poll object.
  std::unique_ptr<AvahiSimplePoll, PollDeleter> poll(avahi_simple_poll_new());
  if (!poll) return false;
  int error = 0;
  // Without AVAHI_CLIENT_NO_FAIL the client fails at once when the daemon does not answer.
  std::unique_ptr<AvahiClient, ClientDeleter> client(avahi_client_new(
      avahi_simple_poll_get(poll.get()), static_cast<AvahiClientFlags>(0),
      [](AvahiClient *, AvahiClientState, void *) {}, nullptr, &error));
  // A client that was created may still be in another state, such as registering, so its state is
  // checked as well.
  return client && avahi_client_get_state(client.get()) == AVAHI_CLIENT_S_RUNNING;
}

}  // namespace kpa
