// SPDX-License-Identifier: Apache-2.0
#include "usb_device_id.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "utf8_cut.h"

char pDevideID[kDeviceIdBufferSize];
UsbPrinterSource *g_UsbPrinterSource = nullptr;

namespace {

bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string Trim(std::string_view s) {
  std::size_t b = 0;
  std::size_t e = s.size();
  while (b < e && IsSpace(s[b])) ++b;
  while (e > b && IsSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

bool StartsWithNoCase(std::string_view s, const char *key) {
  std::size_t n = std::strlen(key);
  return s.size() >= n && strncasecmp(s.data(), key, n) == 0;
}

void AppendUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Appends "KEY" + the string descriptor at index + ";" when it can be read. Index 0 is the
// language table, not a string, and is left out like an unreadable string.
void AppendDescriptorString(std::string &text, UsbPrinterInterface &printer, int index,
                            const char *key) {
  if (index == 0) return;
  std::optional<std::string> value = printer.ReadString(index, kUsbLanguageId, kUsbTimeoutMs);
  if (!value) return;
  text += key;
  text += *value;
  text += ';';
}

}  // namespace

std::optional<std::string> copy_value_for_key(const char *deviceId,
                                              std::span<const char *const> keys) {
  if (deviceId == nullptr) return std::nullopt;
  std::string_view rest(deviceId);
  while (!rest.empty()) {
    std::size_t semicolon = rest.find(';');
    std::string_view piece = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
    std::string trimmed = Trim(piece);
    for (const char *key : keys) {
      std::size_t n = std::strlen(key);
      if (StartsWithNoCase(piece, key)) return Trim(piece.substr(n));
      if (StartsWithNoCase(trimmed, key)) return Trim(std::string_view(trimmed).substr(n));
    }
  }
  return std::nullopt;
}

std::optional<std::string> DeviceIdTextForInterface(UsbPrinterInterface &printer) {
  std::optional<std::string> deviceId = printer.ReadDeviceId(kUsbTimeoutMs);
  const char *text = deviceId ? deviceId->c_str() : nullptr;
  bool hasManufacturer = copy_value_for_key(text, kManufacturerKeys).has_value();
  bool hasModel = copy_value_for_key(text, kModelKeys).has_value();
  bool hasSerial = copy_value_for_key(text, kSerialKeys).has_value();
  if (hasManufacturer && hasModel && hasSerial) return deviceId;

  unsigned char descriptor[kDeviceDescriptorSize] = {};
  if (!printer.ReadDeviceDescriptor(descriptor, kUsbTimeoutMs)) return std::nullopt;
  std::string result;
  if (!hasManufacturer) {
    AppendDescriptorString(result, printer, descriptor[kManufacturerIndexOffset], "MFG:");
  }
  if (!hasModel) AppendDescriptorString(result, printer, descriptor[kProductIndexOffset], "MDL:");
  if (!hasSerial) AppendDescriptorString(result, printer, descriptor[kSerialIndexOffset], "SERN:");
  if (deviceId) result += *deviceId;
  return result;
}

void StoreDeviceIdText(const std::string &text, char *out, std::size_t outSize) {
  if (out == nullptr || outSize == 0) return;
  const std::size_t n = kavren::Utf8CutLength(text, outSize - 1);
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

int list_device_cb(UsbPrinterInterface &printer, char *out, std::size_t outSize) {
  std::optional<std::string> text = DeviceIdTextForInterface(printer);
  if (text) StoreDeviceIdText(*text, out, outSize);
  return 1;
}

int list_devices(UsbPrinterSource &source, char *out, std::size_t outSize) {
  return source.ForEachPrinterInterface(
      [out, outSize](UsbPrinterInterface &printer) { list_device_cb(printer, out, outSize); });
}

int list_devices() {
  UsbPrinterSource &source =
      g_UsbPrinterSource != nullptr ? *g_UsbPrinterSource : PlatformUsbPrinterSource();
  return list_devices(source, pDevideID, sizeof pDevideID);
}

std::string Utf16LeToUtf8(const unsigned char *data, std::size_t length) {
  std::string out;
  constexpr char32_t kReplacement = 0xFFFD;
  std::size_t units = length / 2;
  for (std::size_t i = 0; i < units; ++i) {
    char32_t u = static_cast<char32_t>(data[2 * i] | (data[2 * i + 1] << 8));
    if (u == 0) break;  // a NUL ends the text
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      char32_t low = static_cast<char32_t>(data[2 * i + 2] | (data[2 * i + 3] << 8));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
  return out;
}
