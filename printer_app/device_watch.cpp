// SPDX-License-Identifier: Apache-2.0
#include "device_watch.h"

#include <cups/http.h>

#include <string_view>

namespace kpa {
namespace {

constexpr std::string_view kRetryStart = "Unable to ";
constexpr std::string_view kRetryEnd = "; retrying.";

struct Watch {
  bool unreachable = false;
  std::string message;  // for the processing job while unreachable
  bool sawJob = false;
};

void WatchJob(pappl_job_t *job, void *data) {
  auto *w = static_cast<Watch *>(data);
  if (papplJobGetState(job) != IPP_JSTATE_PROCESSING) return;
  w->sawJob = true;
  // Only a job without a message gets one: PAPPL 1.3 copies a job's message for its clients
  // without the job's lock, so each replacement risks freeing a string being copied. The job's
  // outcome replaces this one, once.
  if (w->unreachable && !papplJobGetMessage(job)) papplJobSetMessage(job, "%s", w->message.c_str());
}

}  // namespace

std::string DeviceAddress(const std::string &deviceUri) {
  char scheme[32], userpass[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, deviceUri.c_str(), scheme, sizeof scheme, userpass,
                      sizeof userpass, host, sizeof host, &port, resource,
                      sizeof resource) < HTTP_URI_STATUS_OK ||
      !*host || port <= 0)
    return "";
  const std::string h = host;
  return (h.find(':') != std::string::npos ? "[" + h + "]" : h) + ":" + std::to_string(port);
}

std::string DeviceRetryMessage(const std::string &deviceUri) {
  const std::string address = DeviceAddress(deviceUri);
  return std::string(kRetryStart) +
         (address.empty() ? "open the printer's device " + deviceUri
                          : "connect to the printer at " + address) +
         std::string(kRetryEnd);
}

bool IsDeviceRetryMessage(const char *message) {
  if (!message) return false;
  const std::string_view m = message;
  return m.size() > kRetryStart.size() + kRetryEnd.size() &&
         m.substr(0, kRetryStart.size()) == kRetryStart &&
         m.substr(m.size() - kRetryEnd.size()) == kRetryEnd;
}

bool WatchDeviceOpen(pappl_printer_t *printer) {
  Watch w;
  // PAPPL stops a printer with a job processing only while that job's device does not open.
  w.unreachable = papplPrinterGetState(printer) == IPP_PSTATE_STOPPED;
  if (w.unreachable) {
    const char *uri = papplPrinterGetDeviceURI(printer);
    w.message = DeviceRetryMessage(uri ? uri : "");
  }
  papplPrinterIterateActiveJobs(printer, WatchJob, &w, 1, 0);
  return w.unreachable && w.sawJob;
}

}  // namespace kpa
