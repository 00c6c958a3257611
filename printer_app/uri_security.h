// SPDX-License-Identifier: Apache-2.0
// uri-security-supported as each client is answered. PAPPL 1.3.1 keeps one value list per
// printer (none and tls when TLS is on) but lists the printer's URIs per client: to a client
// on loopback only the ipp URI. The two attributes must pair value by value (RFC 8011), so
// the securities are made to follow the URIs PAPPL lists to the client.
#ifndef PRINTER_APP_URI_SECURITY_H
#define PRINTER_APP_URI_SECURITY_H

#include <pappl/pappl.h>

#include <vector>

namespace kpa {

// The uri-security-supported values, in the order PAPPL 1.3.1 lists printer-uri-supported:
// "none" for its ipp URI (loopback clients, or TLS not required), "tls" for its ipps URI
// (other clients, TLS on).
std::vector<const char *> UriSecurities(bool loopbackClient, bool tlsOnly, bool noTls);

// Replaces the values of the last uri-security-supported in the response (the printer
// group just copied) by values; nothing when the response has none.
void SetLastUriSecurity(ipp_t *response, const std::vector<const char *> &values);

// Both for the printer attributes PAPPL has just copied into the client's response.
void AgreeUriSecurity(pappl_client_t *client);

}  // namespace kpa

#endif
