// SPDX-License-Identifier: Apache-2.0
// The IEEE 1284 device ID of the attached USB printers. The portable logic (key lookup,
// fallbacks to the descriptor strings, text assembly, storing into pDevideID) sits above a
// small per-platform seam that enumerates printer-class interfaces (class 7, subclass 1)
// and performs the three reads on one of them.
#ifndef STATUS_USB_DEVICE_ID_H
#define STATUS_USB_DEVICE_ID_H

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>

// Size of pDevideID in bytes.
inline constexpr std::size_t kDeviceIdBufferSize = 1024;

// Device-ID text of the last attached USB printer read, NUL-terminated; zeroed at start.
extern char pDevideID[kDeviceIdBufferSize];

// Timeout of every USB read, in milliseconds.
inline constexpr int kUsbTimeoutMs = 5000;
// Language of the descriptor strings read (US English).
inline constexpr int kUsbLanguageId = 0x0409;
// Size of the USB device descriptor and the offsets of its string indexes.
inline constexpr std::size_t kDeviceDescriptorSize = 18;
inline constexpr std::size_t kManufacturerIndexOffset = 14;
inline constexpr std::size_t kProductIndexOffset = 15;
inline constexpr std::size_t kSerialIndexOffset = 16;

// One printer-class USB interface, as the platform reads it.
class UsbPrinterInterface {
 public:
  virtual ~UsbPrinterInterface() = default;
  // The device-ID text (without its length prefix), or nothing when the read fails.
  virtual std::optional<std::string> ReadDeviceId(int timeoutMs) = 0;
  // The 18-byte device descriptor; false when the read fails.
  virtual bool ReadDeviceDescriptor(unsigned char (&descriptor)[kDeviceDescriptorSize],
                                    int timeoutMs) = 0;
  // A string descriptor as UTF-8, or nothing when it cannot be read.
  virtual std::optional<std::string> ReadString(int index, int languageId, int timeoutMs) = 0;
};

// Enumerates the printer-class interfaces attached now.
class UsbPrinterSource {
 public:
  virtual ~UsbPrinterSource() = default;
  // Calls callback once per interface, in enumeration order; returns the platform's
  // status code of the last step (0 for success).
  virtual int ForEachPrinterInterface(
      const std::function<void(UsbPrinterInterface &)> &callback) = 0;
};

// The platform's source (libusb on Linux).
UsbPrinterSource &PlatformUsbPrinterSource();

// Source list_devices() uses; nullptr selects PlatformUsbPrinterSource(). Tests set it.
extern UsbPrinterSource *g_UsbPrinterSource;

// Key lists, tried in order and compared without regard to case.
inline constexpr const char *kManufacturerKeys[] = {"MFG:", "MANUFACTURER:"};
inline constexpr const char *kModelKeys[] = {"MDL:", "MODEL:"};
inline constexpr const char *kSerialKeys[] = {"SN:", "SERN:"};

// Value of the first key of keys found at the start of a ";"-separated piece of deviceId
// (leading white space of the piece allowed), trimmed; nothing when absent.
std::optional<std::string> copy_value_for_key(const char *deviceId,
                                              std::span<const char *const> keys);

// The text one interface yields: its device ID when it names manufacturer, model and
// serial number, else the missing ones from the descriptor strings followed by the device
// ID; nothing when the descriptor cannot be read.
std::optional<std::string> DeviceIdTextForInterface(UsbPrinterInterface &printer);

// Copies text into out (outSize bytes), cut at a UTF-8 character boundary so that it stays
// NUL-terminated.
void StoreDeviceIdText(const std::string &text, char *out, std::size_t outSize);

// Reads one interface and stores its text into out; keeps out when it yields nothing.
// Returns 1.
int list_device_cb(UsbPrinterInterface &printer, char *out, std::size_t outSize);

// Runs list_device_cb for every printer-class interface of source into out; the last one
// with a result wins. Returns the source's status code.
int list_devices(UsbPrinterSource &source, char *out, std::size_t outSize);

// Refreshes pDevideID from the attached USB printers (g_UsbPrinterSource).
int list_devices();

// Decodes UTF-16LE code units (a string descriptor's body) to UTF-8, up to a NUL unit;
// unpaired surrogates become U+FFFD.
std::string Utf16LeToUtf8(const unsigned char *data, std::size_t length);

#endif
