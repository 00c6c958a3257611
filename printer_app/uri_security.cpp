// SPDX-License-Identifier: Apache-2.0
#include "uri_security.h"

#include <cstring>

namespace kpa {

std::vector<const char *> UriSecurities(bool loopbackClient, bool tlsOnly, bool noTls) {
  std::vector<const char *> values;
  if (loopbackClient || !tlsOnly) values.push_back("none");
  if (!loopbackClient && !noTls) values.push_back("tls");
  return values;
}

void SetLastUriSecurity(ipp_t *response, const std::vector<const char *> &values) {
  ipp_attribute_t *last = nullptr;
  for (ipp_attribute_t *a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    const char *name = ippGetName(a);
    if (name && std::strcmp(name, "uri-security-supported") == 0) last = a;
  }
  if (!last || values.empty()) return;
  // Made again at the end of the response, which is still the printer's group (libcups 2.4's
  // ippDeleteValues does not remove a last value). The values are literals: constant strings.
  ippDeleteAttribute(response, last);
  ippAddStrings(response, IPP_TAG_PRINTER, IPP_CONST_TAG(IPP_TAG_KEYWORD), "uri-security-supported",
                static_cast<int>(values.size()), nullptr, values.data());
}

void AgreeUriSecurity(pappl_client_t *client) {
  pappl_system_t *system = papplClientGetSystem(client);
  const bool loopback = httpAddrLocalhost(httpGetAddress(papplClientGetHTTP(client))) != 0;
  SetLastUriSecurity(papplClientGetResponse(client),
                     UriSecurities(loopback, papplSystemGetTLSOnly(system),
                                   (papplSystemGetOptions(system) & PAPPL_SOPTIONS_NO_TLS) != 0));
}

}  // namespace kpa
