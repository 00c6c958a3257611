// SPDX-License-Identifier: Apache-2.0
// The executable's wrappers of the libcups functions PAPPL reads request bodies with and
// answers them through (upload_gate.h says why). Being the executable's, these definitions
// come before libcups's for every library, PAPPL included; each calls libcups's own.
#include <cups/cups.h>
#include <dlfcn.h>

#include "document_limits.h"
#include "upload_gate.h"

namespace {

template <typename F>
F Next(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The body this thread reads (PAPPL reads each client's requests in a thread of its own); the
// gate is left when the thread ends in the middle of an abort.
struct ThreadReading {
  kpa::BodyReading body;
  ~ThreadReading() { Leave(); }
  void Leave() {
    if (body.aborting) kpa::LeaveAbort();
    body.aborting = false;
  }
};
thread_local ThreadReading t_Reading;

}  // namespace

extern "C" {

// A new request on the connection: its body is counted from zero.
http_status_t httpUpdate(http_t *http) {
  static const auto real = Next<http_status_t (*)(http_t *)>("httpUpdate");
  t_Reading.Leave();
  t_Reading.body = kpa::BodyReading{http};
  return real(http);
}

ssize_t httpRead2(http_t *http, char *buffer, size_t length) {
  static const auto real = Next<ssize_t (*)(http_t *, char *, size_t)>("httpRead2");
  kpa::BodyReading &body = t_Reading.body;
  if (body.http != http) {
    t_Reading.Leave();
    body = kpa::BodyReading{http};
  }
  ssize_t n = body.tooLarge ? -1 : real(http, buffer, length);
  n = kpa::GuardBodyRead(&body, n, httpGetRemaining(http), kpa::Limits().maxDocumentBytes);
  if (n < 0 && !body.aborting) {  // PAPPL aborts the request next
    kpa::EnterAbort();
    body.aborting = true;
  }
  return n;
}

// PAPPL's abort of a request makes its response's attribute list right after it has released
// its locks: the end of the abort.
cups_array_t *cupsArrayNew3(cups_array_func_t f, void *d, cups_ahash_func_t h, int hsize,
                            cups_acopy_func_t cf, cups_afree_func_t ff) {
  static const auto real =
      Next<cups_array_t *(*)(cups_array_func_t, void *, cups_ahash_func_t, int, cups_acopy_func_t,
                             cups_afree_func_t)>("cupsArrayNew3");
  t_Reading.Leave();
  return real(f, d, h, hsize, cf, ff);
}

// PAPPL answers a body it could not read with server-error-internal; a body beyond the limit
// is the client's: client-error-request-entity-too-large.
int ippSetStatusCode(ipp_t *ipp, ipp_status_t status) {
  static const auto real = Next<int (*)(ipp_t *, ipp_status_t)>("ippSetStatusCode");
  if (t_Reading.body.tooLarge && status == IPP_STATUS_ERROR_INTERNAL)
    status = IPP_STATUS_ERROR_REQUEST_ENTITY;
  return real(ipp, status);
}
}
