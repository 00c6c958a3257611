// SPDX-License-Identifier: Apache-2.0
// The access policy's decisions and the device URI allow-list, case by case.
#include "access_policy.h"

#include <gtest/gtest.h>

#include "device_schemes.h"

namespace {

TEST(PrinterAppDeviceSchemes, OnlyTheDrivenSchemesWithAnAuthority) {
  struct Case {
    const char *uri;
    bool ok;
  };
  const Case cases[] = {
      {"socket://192.0.2.1:9100", true},
      {"usb://Kavren/TX460W?serial=1", true},
      {"dnssd://Kavren%20TX460W._pdl-datastream._tcp.local./?uuid=1", true},
      {"snmp://192.0.2.1", true},
      {"ipp://192.0.2.1/ipp/print", true},
      {"ipps://printer.local:631/ipp/print", true},
      {"lpd://192.0.2.1/queue", true},
      {"ipp:/no-authority", false},
      {"file:///srv/out?ext=sh", false},
      {"FILE:///srv/out", false},
      {"Socket://192.0.2.1", false},
      {"socket:/192.0.2.1", false},
      {"smb://host/queue", false},
      {"://host", false},
      {"", false},
      {"socket", false},
  };
  for (const Case &c : cases) EXPECT_EQ(c.ok, kpa::IsDrivenDeviceUri(c.uri)) << c.uri;
}

TEST(PrinterAppAccessPolicy, RemoteClientsPrintAndReadButChangeNothing) {
  // Default facts describe the least privileged client: neither local nor on a server with
  // authentication configured.
  kpa::RequestFacts remote;
  for (ipp_op_t op : {IPP_OP_PRINT_JOB, IPP_OP_CREATE_JOB, IPP_OP_GET_JOBS,
                      IPP_OP_GET_PRINTER_ATTRIBUTES, IPP_OP_CREATE_PRINTER_SUBSCRIPTIONS})
    EXPECT_TRUE(kpa::IppRequestAllowed(op, remote)) << ippOpString(op);
  // The cast value has no IPP_OP name here and must be refused like the named operations.
  for (ipp_op_t op : {IPP_OP_CANCEL_JOB, IPP_OP_HOLD_JOB, IPP_OP_RELEASE_JOB,
                      IPP_OP_DISABLE_PRINTER, IPP_OP_CANCEL_CURRENT_JOB, IPP_OP_CREATE_PRINTER,
                      IPP_OP_SET_SYSTEM_ATTRIBUTES, static_cast<ipp_op_t>(0x7777)})
    EXPECT_FALSE(kpa::IppRequestAllowed(op, remote)) << ippOpString(op);
  EXPECT_FALSE(kpa::WebChangeAllowed(remote));

  kpa::RequestFacts local;
  local.local = true;
  kpa::RequestFacts authenticating;
  authenticating.authConfigured = true;
  // Either fact alone, local or authentication configured, lets these changes through at this
  // level.
  for (const kpa::RequestFacts &f : {local, authenticating}) {
    EXPECT_TRUE(kpa::IppRequestAllowed(IPP_OP_CANCEL_JOB, f));
    EXPECT_TRUE(kpa::WebChangeAllowed(f));
  }
  // With authentication configured, the callback's answer decides about the form.
  EXPECT_FALSE(kpa::WebFormAllowed(authenticating, [] { return false; }));
  EXPECT_TRUE(kpa::WebFormAllowed(authenticating, [] { return true; }));
}

TEST(PrinterAppAccessPolicy, SendDocumentOnlyToTheJobCreateJobMadeForThisAddressAndUser) {
  struct Case {
    bool fromThisAddress;
    const char *user, *owner;
    bool ok;
  };
  // Address and user must both match. Equal names do not make up for another address, not even for
  // root, and two empty names do not count as a match.
  const Case cases[] = {{true, "alice", "alice", true},
                        {true, "mallory", "alice", false},
                        {false, "root", "root", false},
                        {true, "", "", false}};
  for (const Case &c : cases) {
    kpa::RequestFacts f;
    f.hasJob = true;
    f.jobFromThisAddress = c.fromThisAddress;
    f.requestingUser = c.user;
    f.jobOwner = c.owner;
    EXPECT_EQ(c.ok, kpa::IppRequestAllowed(IPP_OP_SEND_DOCUMENT, f)) << c.user << "/" << c.owner;
    // Closing a job follows the same decision as sending its document.
    EXPECT_EQ(c.ok, kpa::IppRequestAllowed(IPP_OP_CLOSE_JOB, f));
  }
}

}  // namespace
