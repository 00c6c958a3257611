// SPDX-License-Identifier: Apache-2.0
// The status reader: reads the supplies and state of a network printer over SNMP v1 or v2c
// (net-snmp) and decodes them (printer_status.h). Safe to call from several threads at once;
// each call opens its own session.
#ifndef PRINTER_MIB_READER_H
#define PRINTER_MIB_READER_H

#include <optional>
#include <string>
#include <vector>

#include "mib_data.h"
#include "printer_status.h"

namespace kavren::mib {

struct Options {
  std::string community = "public";  // 1-255 bytes
  int version = 2;                   // 1 for SNMPv1, 2 for SNMPv2c
  int port = 161;                    // UDP port of the agent
  int timeoutMs = 1000;              // wait for one reply, 1-10000
  int retries = 1;                   // resends of an unanswered request, 0-5
  // Time for the whole read, 100-60000 ms: no request is sent after it has passed, so a read
  // ends within budgetMs + timeoutMs * (retries + 1), plus the time the system's resolver
  // takes for a host name (an address literal needs none). A name is looked up for IPv4.
  int budgetMs = 5000;
};

// Why Options are not usable; "" when they are.
std::string CheckOptions(const Options &options);

// The host to ask for a CUPS or PAPPL device URI of a network printer (socket, ipp, ipps,
// http, https, lpd), or nothing for any other URI (usb, file, dnssd, ...) or a host name with
// characters no host name has.
std::optional<std::string> SnmpHostOfDeviceUri(const std::string &deviceUri);

// Walks the read columns (WalkedColumns) on host; each column stops at its end, at a binding
// that does not move forward, or after kMaxColumnRows rows. False with *error set when the
// options or host are unusable or the agent never answered; bindings of partial answers are
// kept.
bool WalkPrinterMib(const std::string &host, const Options &options, std::vector<VarBind> *out,
                    std::string *error);

// Rows read per column at most.
inline constexpr int kMaxColumnRows = 64;

// WalkPrinterMib on the host of deviceUri, then DecodePrinterStatus.
bool ReadPrinterStatus(const std::string &deviceUri, const Options &options, PrinterStatus *status,
                       std::string *error);

}  // namespace kavren::mib

#endif
