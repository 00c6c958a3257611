// SPDX-License-Identifier: Apache-2.0
// The application's checks and corrections in front of PAPPL 1.3.1's own code
// (request_guards.h, job_resolution.h, paper_margins.h, uri_security.h, printer_uuids.h): each
// function here takes the place of PAPPL's function of the same name (pappl_internals.h) and
// hands on to PAPPL's own. Linked into the executable only. The checks of IPP requests run in the
// access gate's dispatchers (access_gate.cpp), after its policy.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "job_resolution.h"
#include "paper_margins.h"
#include "pappl_internals.h"
#include "printer_uuids.h"
#include "request_guards.h"
#include "uri_security.h"

namespace {

// PAPPL's own definition of a function this file replaces; the application cannot run
// without it.
template <typename F>
F Next(const char *name) {
  void *f = dlsym(RTLD_NEXT, name);
  if (!f) {
    std::fprintf(stderr, "kavren-printer-app: PAPPL has no %s.\n", name);
    std::abort();
  }
  return reinterpret_cast<F>(f);
}

}  // namespace

extern "C" {

void _papplJobCopyDocumentData(pappl_client_t *client, pappl_job_t *job) {
  static const auto next =
      Next<void (*)(pappl_client_t *, pappl_job_t *)>("_papplJobCopyDocumentData");
  if (!kpa::RefuseBusyRaster(client, job)) next(client, job);
}

void *_papplJobProcess(pappl_job_t *job) {
  static const auto next = Next<void *(*)(pappl_job_t *)>("_papplJobProcess");
  return kpa::HoldJobWithoutDocument(job) ? nullptr : next(job);
}

bool papplPrinterSetDriverDefaults(pappl_printer_t *printer, pappl_pr_driver_data_t *data,
                                   int numVendor, cups_option_t *vendor) {
  static const auto next =
      Next<bool (*)(pappl_printer_t *, pappl_pr_driver_data_t *, int, cups_option_t *)>(
          "papplPrinterSetDriverDefaults");
  std::string bad = kpa::UnsupportedVendorDefault(numVendor, vendor);
  if (!bad.empty()) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Refused: unsupported %s-default value.",
                    bad.c_str());
    return false;
  }
  return next(printer, data, numVendor, vendor);
}

bool papplDeviceList(pappl_devtype_t types, pappl_device_cb_t cb, void *data,
                     pappl_deverror_cb_t errCb, void *errData) {
  static const auto next =
      Next<bool (*)(pappl_devtype_t, pappl_device_cb_t, void *, pappl_deverror_cb_t, void *)>(
          "papplDeviceList");
  if ((types & PAPPL_DEVTYPE_DNS_SD) && !kpa::AvahiRunning()) {
    types = static_cast<pappl_devtype_t>(types & ~PAPPL_DEVTYPE_DNS_SD);
    const char *message =
        "Network printers are not looked for over DNS-SD: avahi-daemon is "
        "not running.";
    if (errCb)
      errCb(message, errData);
    else
      std::fprintf(stderr, "%s\n", message);
  }
  return types ? next(types, cb, data, errCb, errData) : false;
}

// A dnssd: device is resolved through avahi too (PAPPL asserts without it): without avahi it
// cannot be opened, and PAPPL tries again later.
pappl_device_t *papplDeviceOpen(const char *uri, const char *name, pappl_deverror_cb_t errCb,
                                void *errData) {
  static const auto next =
      Next<pappl_device_t *(*)(const char *, const char *, pappl_deverror_cb_t, void *)>(
          "papplDeviceOpen");
  if (uri && std::strncmp(uri, "dnssd:", 6) == 0 && !kpa::AvahiRunning()) {
    const char *message = "Unable to open a DNS-SD device: avahi-daemon is not running.";
    if (errCb)
      errCb(message, errData);
    else
      std::fprintf(stderr, "%s\n", message);
    return nullptr;
  }
  return next(uri, name, errCb, errData);
}

// The job's resolution from its print-quality (unless it names one) and margins where the
// printer prints (job_resolution.h).
pappl_pr_options_t *papplJobCreatePrintOptions(pappl_job_t *job, unsigned numPages, bool color) {
  static const auto next =
      Next<pappl_pr_options_t *(*)(pappl_job_t *, unsigned, bool)>("papplJobCreatePrintOptions");
  pappl_pr_options_t *options = next(job, numPages, color);
  if (options)
    kpa::AdjustJobOptions(options, papplJobGetAttribute(job, "printer-resolution") != nullptr);
  return options;
}

// Each side's own margins in the printer's attributes (paper_margins.h), and securities that
// follow the URIs PAPPL lists to this client (uri_security.h).
void _papplPrinterCopyAttributesNoLock(pappl_printer_t *printer, pappl_client_t *client,
                                       cups_array_t *ra, const char *format) {
  static const auto next =
      Next<void (*)(pappl_printer_t *, pappl_client_t *, cups_array_t *, const char *)>(
          "_papplPrinterCopyAttributesNoLock");
  ipp_t *response = papplClientGetResponse(client);
  ipp_attribute_t *before = kpa::LastAttribute(response);
  next(printer, client, ra, format);
  kpa::ReportPaperMargins(response, before);
  // Last: it moves uri-security-supported to the end of the response.
  kpa::AgreeUriSecurity(client);
}

// A printer's UUID is the one kept for it (printer_uuids.h); the system's and the jobs'
// stay PAPPL's.
char *_papplSystemMakeUUID(pappl_system_t *system, const char *printer_name, int job_id,
                           char *buffer, size_t bufsize) {
  static const auto next =
      Next<char *(*)(pappl_system_t *, const char *, int, char *, size_t)>("_papplSystemMakeUUID");
  kpa::PrinterUuids &uuids = kpa::ServerPrinterUuids();
  if (!printer_name || job_id != 0 || !uuids.active())
    return next(system, printer_name, job_id, buffer, bufsize);
  bool saved = true;
  const std::string uuid = uuids.For(
      printer_name, [&] { return std::string(next(system, printer_name, 0, buffer, bufsize)); },
      &saved);
  if (!saved)
    papplLog(system, PAPPL_LOGLEVEL_WARN,
             "The UUID of printer '%s' could not be kept: it may change when the server starts "
             "again.",
             printer_name);
  std::snprintf(buffer, bufsize, "%s", uuid.c_str());
  return buffer;
}

}  // extern "C"
