// SPDX-License-Identifier: Apache-2.0
// Every printer's UUID, made once and kept in a file beside the state file (STATE.uuids).
// PAPPL 1.3.1 derives a printer's UUID from the host name, the port and the printer's name
// each time it makes the printer object, at every start: a new host name or port gave the
// printer a new UUID, and clients that know it by its UUID took it for another printer. The
// server answers PAPPL's request for a printer's UUID (pappl_overrides.cpp) from here, so
// printer-uuid, device-uuid and the DNS-SD TXT record's UUID are the kept value.
#ifndef PRINTER_APP_PRINTER_UUIDS_H
#define PRINTER_APP_PRINTER_UUIDS_H

#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace kpa {

// Printer name -> "urn:uuid:..." URN.
using UuidMap = std::map<std::string, std::string>;

// STATE.uuids for the state file STATE.
std::string UuidFileFor(const std::string &stateFile);

// The file's lines, "urn:uuid:XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX NAME" (the name runs to the
// end of the line); lines of another form are skipped.
UuidMap ParsePrinterUuids(const std::string &text);
std::string FormatPrinterUuids(const UuidMap &uuids);

// A new random UUID as a URN.
std::string NewPrinterUuid();

// The server's printer UUIDs.
class PrinterUuids {
 public:
  // Reads the file at path; until EndLoad the printers made (those of the state file) get
  // the UUIDs stored for their names.
  void BeginLoad(const std::string &path);
  // The UUID of the printer name that is being made. While loading: the stored one, else
  // (a printer saved before its UUID was kept) derived(), the one PAPPL made it so far;
  // after loading, for a new printer, a new one. The file is written when a UUID is added;
  // *saved is false when it could not be.
  std::string For(const std::string &name, const std::function<std::string()> &derived,
                  bool *saved);
  // Drops the stored UUIDs of printers the state did not have and writes the file if that
  // changed it; false when it could not be written.
  bool EndLoad();
  // Whether BeginLoad was called: only the server keeps UUIDs.
  bool active() const;

 private:
  bool WriteLocked() const;
  mutable std::mutex mutex_;
  std::string path_;
  bool loading_ = false;
  UuidMap stored_;  // read from the file
  UuidMap kept_;    // the printers made since
};

// The server's one instance.
PrinterUuids &ServerPrinterUuids();

}  // namespace kpa

#endif
