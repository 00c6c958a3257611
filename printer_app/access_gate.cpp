// SPDX-License-Identifier: Apache-2.0
#include "access_gate.h"

#include <dlfcn.h>
#include <pappl/pappl.h>

#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "access_policy.h"
#include "dnssd_advertise.h"
#include "document_admission.h"
#include "request_guards.h"

// The libpappl functions this program defines in front of PAPPL's (asm names: PAPPL's
// internal dispatchers have reserved identifiers).
extern "C" {
void GateSystemIpp(pappl_client_t *client) __asm__("_papplSystemProcessIPP");
void GatePrinterIpp(pappl_client_t *client) __asm__("_papplPrinterProcessIPP");
void GateJobIpp(pappl_client_t *client) __asm__("_papplJobProcessIPP");
bool GateHtmlAuthorize(pappl_client_t *client) __asm__("papplClientHTMLAuthorize");
bool GateValidForm(pappl_client_t *client, int numForm,
                   cups_option_t *form) __asm__("papplClientIsValidForm");
}

namespace kpa {
namespace {

using IppHandler = void (*)(pappl_client_t *);
using AuthorizeFn = bool (*)(pappl_client_t *);
using ValidFormFn = bool (*)(pappl_client_t *, int, cups_option_t *);

struct Gate {
  const char *name;
  void *ours;
};

const Gate kGates[] = {
    {"_papplSystemProcessIPP", reinterpret_cast<void *>(&GateSystemIpp)},
    {"_papplPrinterProcessIPP", reinterpret_cast<void *>(&GatePrinterIpp)},
    {"_papplJobProcessIPP", reinterpret_cast<void *>(&GateJobIpp)},
    {"papplClientHTMLAuthorize", reinterpret_cast<void *>(&GateHtmlAuthorize)},
    {"papplClientIsValidForm", reinterpret_cast<void *>(&GateValidForm)},
};

// PAPPL's own definition of a gated function.
template <typename Fn>
Fn Pappl(const char *name) {
  static_assert(sizeof(Fn) == sizeof(void *));
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

std::string_view StringAttr(ipp_t *ipp, const char *name) {
  ipp_attribute_t *a = ipp ? ippFindAttribute(ipp, name, IPP_TAG_NAME) : nullptr;
  const char *s = a ? ippGetString(a, 0, nullptr) : nullptr;
  return s ? s : "";
}

std::string PeerAddress(pappl_client_t *client) {
  char buf[256];
  return httpAddrString(httpGetAddress(papplClientGetHTTP(client)), buf, sizeof buf) ? buf : "";
}

// The jobs Create-Job made for clients on other addresses, by job id, with that address:
// their Send-Document comes from there. The newest ones; older jobs have their document.
class RemoteJobs {
 public:
  void Add(int id, std::string address) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.emplace_back(id, std::move(address));
    if (jobs_.size() > kKept) jobs_.pop_front();
  }
  bool From(int id, const std::string &address) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto &[jobId, from] : jobs_)
      if (jobId == id) return from == address;
    return false;
  }

 private:
  static constexpr size_t kKept = 1000;
  std::mutex mutex_;
  std::deque<std::pair<int, std::string>> jobs_;
};

RemoteJobs &CreatedRemotely() {
  static RemoteJobs jobs;
  return jobs;
}

RequestFacts FactsOf(pappl_client_t *client) {
  RequestFacts f;
  f.local = httpAddrLocalhost(httpGetAddress(papplClientGetHTTP(client))) != 0;
  f.authConfigured = papplSystemGetAuthService(papplClientGetSystem(client)) != nullptr;
  f.requestingUser = StringAttr(papplClientGetRequest(client), "requesting-user-name");
  if (pappl_job_t *job = papplClientGetJob(client)) {
    f.hasJob = true;
    const char *owner = papplJobGetUsername(job);
    f.jobOwner = owner ? owner : "";
    f.jobFromThisAddress = CreatedRemotely().From(papplJobGetID(job), PeerAddress(client));
  }
  return f;
}

// Runs PAPPL's handler when the policy allows the request, else answers "forbidden".
void Dispatch(pappl_client_t *client, IppHandler pappl) {
  ipp_op_t op = papplClientGetOperation(client);
  if (!IppRequestAllowed(op, FactsOf(client))) {
    papplLogClient(client, PAPPL_LOGLEVEL_WARN, "%s from another address refused.",
                   ippOpString(op));
    papplClientRespondIPP(client, IPP_STATUS_ERROR_FORBIDDEN,
                          "%s is only allowed from this machine; to allow it from the network "
                          "start the server with an authentication service (auth-service=...).",
                          ippOpString(op));
    return;
  }
  if (AnsweredBeforePappl(client)) return;
  if (pappl && AdmitDocument(client)) pappl(client);
}

void RememberRemoteJob(pappl_client_t *client) {
  if (papplClientGetOperation(client) != IPP_OP_CREATE_JOB ||
      httpAddrLocalhost(httpGetAddress(papplClientGetHTTP(client))))
    return;
  ipp_t *response = papplClientGetResponse(client);
  if (ipp_attribute_t *id = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER))
    CreatedRemotely().Add(ippGetInteger(id, 0), PeerAddress(client));
}

}  // namespace

bool AccessGateReady(std::string *why) {
  for (const Gate &g : kGates) {
    if (!dlsym(RTLD_NEXT, g.name)) {
      *why = std::string("libpappl has no ") + g.name;
      return false;
    }
    if (dlsym(RTLD_DEFAULT, g.name) != g.ours) {
      *why = std::string("the program's ") + g.name + " is not the one libpappl calls";
      return false;
    }
  }
  return true;
}

}  // namespace kpa

void GateSystemIpp(pappl_client_t *client) {
  static const auto pappl = kpa::Pappl<kpa::IppHandler>("_papplSystemProcessIPP");
  kpa::Dispatch(client, pappl);
  kpa::AdvertiseCreatedPrinter(client);
}

void GatePrinterIpp(pappl_client_t *client) {
  static const auto pappl = kpa::Pappl<kpa::IppHandler>("_papplPrinterProcessIPP");
  kpa::Dispatch(client, pappl);
  kpa::RememberRemoteJob(client);
}

void GateJobIpp(pappl_client_t *client) {
  static const auto pappl = kpa::Pappl<kpa::IppHandler>("_papplJobProcessIPP");
  kpa::Dispatch(client, pappl);
}

bool GateHtmlAuthorize(pappl_client_t *client) {
  if (!kpa::WebChangeAllowed(kpa::FactsOf(client))) {
    papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Settings page %s from another address refused.",
                   papplClientGetURI(client));
    papplClientRespond(client, HTTP_STATUS_FORBIDDEN, nullptr, nullptr, 0, 0);
    return false;
  }
  static const auto pappl = kpa::Pappl<kpa::AuthorizeFn>("papplClientHTMLAuthorize");
  return pappl && pappl(client);
}

bool GateValidForm(pappl_client_t *client, int numForm, cups_option_t *form) {
  kpa::RequestFacts facts = kpa::FactsOf(client);
  auto authenticated = [client] { return papplClientIsAuthorized(client) == HTTP_STATUS_CONTINUE; };
  if (!kpa::WebFormAllowed(facts, authenticated)) {
    papplLogClient(client, PAPPL_LOGLEVEL_WARN, "Form %s from another address refused.",
                   papplClientGetURI(client));
    return false;
  }
  static const auto pappl = kpa::Pappl<kpa::ValidFormFn>("papplClientIsValidForm");
  return pappl && pappl(client, numForm, form);
}
