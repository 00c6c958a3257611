// SPDX-License-Identifier: Apache-2.0
#include "precheck.h"

#include <cups/cups.h>
#include <cups/sidechannel.h>

#include <cstdlib>
#include <cstring>

#include "network.h"
#include "usb_device_id.h"

unsigned char g_StatusRecord[kStatusRecordSize];

namespace {

// Device ID received over the side channel, NUL-terminated.
char g_SideChannelBuffer[kSideChannelDeviceIdMax + 1];

constexpr double kSideChannelTimeoutSeconds = 1.0;
// SOFTWARE prefixes of the CUPS versions whose backends have no side channel.
constexpr const char *kOldCupsVersions[] = {"CUPS/1.1", "CUPS/1.2"};
constexpr std::size_t kVersionPrefixLength = 8;
constexpr const char *kUsbSchemes[] = {"usb://", "hal://"};
constexpr const char *kDnssdSchemes[] = {"mdns://", "dnssd://"};

bool ContainsAny(const char *text, std::span<const char *const> needles) {
  for (const char *needle : needles) {
    if (std::strstr(text, needle) != nullptr) return true;
  }
  return false;
}

}  // namespace

bool IsNewCups(const char *software) {
  if (software == nullptr) return false;
  for (const char *old : kOldCupsVersions) {
    if (std::strncmp(software, old, kVersionPrefixLength) == 0) return false;
  }
  return true;
}

int GetIPFromURI(const char *uri, char *host) {
  if (uri == nullptr || host == nullptr) return 1;
  char scheme[HTTP_MAX_URI];
  char username[HTTP_MAX_URI];
  char parsedHost[HTTP_MAX_URI];
  char resource[HTTP_MAX_URI];
  int port = 0;
  http_uri_status_t status =
      httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, username, sizeof username,
                      parsedHost, sizeof parsedHost, &port, resource, sizeof resource);
  if (status < HTTP_URI_STATUS_OK || parsedHost[0] == '\0') return 1;
  std::size_t length = std::strlen(parsedHost);
  if (length >= kHostBufferSize) return 1;
  std::memcpy(host, parsedHost, length + 1);
  return 0;
}

int SideChannelReadStatus() {
  int length = kSideChannelDeviceIdMax;
  cups_sc_status_t status = cupsSideChannelDoRequest(CUPS_SC_CMD_GET_DEVICE_ID, g_SideChannelBuffer,
                                                     &length, kSideChannelTimeoutSeconds);
  if (status != CUPS_SC_STATUS_OK || length <= 0 || length > kSideChannelDeviceIdMax) {
    g_SideChannelBuffer[0] = '\0';
    return 0;
  }
  g_SideChannelBuffer[length] = '\0';
  return DecodStatusFromDeviceID(g_SideChannelBuffer, g_StatusRecord);
}

void StatusPreCheck(bool colourPage, bool duplexLoop) {
  if (!colourPage) return;
  const char *uri = std::getenv("DEVICE_URI");
  if (uri == nullptr) return;
  bool newCups = IsNewCups(std::getenv("SOFTWARE"));

  if (ContainsAny(uri, kUsbSchemes)) {
    if (newCups) {
      SideChannelReadStatus();
    } else if (!duplexLoop) {
      list_devices();
      DecodStatusFromDeviceID(pDevideID, g_StatusRecord);
    }
    return;
  }
  if (ContainsAny(uri, kDnssdSchemes)) {
    if (newCups) SideChannelReadStatus();
    return;
  }
  char host[kHostBufferSize] = {};
  if (GetIPFromURI(uri, host) != 0) return;
  if (NetworkReadStatus(host, kReadOnlyCommunity, g_StatusRecord) == 1) return;
  if (newCups) SideChannelReadStatus();
}

void ClearStatusBuffers() {
  std::memset(pDevideID, 0, sizeof pDevideID);
  std::memset(g_StatusRecord, 0, sizeof g_StatusRecord);
  std::memset(g_SideChannelBuffer, 0, sizeof g_SideChannelBuffer);
}
