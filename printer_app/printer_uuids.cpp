// SPDX-License-Identifier: Apache-2.0
#include "printer_uuids.h"

#include <unistd.h>
#include <uuid/uuid.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace kpa {
namespace {

// Keeps the printers' UUIDs as lines of a text file and hands them out by printer name. BeginLoad
// parses the file into stored_, For copies or makes each printer's entry in kept_, and EndLoad
// writes kept_ back if the two differ. After EndLoad, For makes a random UUID and writes the file
// at once. One mutex guards the maps, the path and the loading flag, so the calls may come from
// several threads.
constexpr std::string_view kUrnPrefix = "urn:uuid:";

bool IsUuidUrn(std::string_view text) {
  if (text.size() != kUrnPrefix.size() + 36 || text.substr(0, kUrnPrefix.size()) != kUrnPrefix)
    return false;
  uuid_t parsed;
  return uuid_parse(std::string(text.substr(kUrnPrefix.size())).c_str(), parsed) == 0;
}

// Written next to the file and renamed over it when its folder takes new files (the service
// user's own folder), else in place.
bool WriteFileAtomically(const std::string &path, const std::string &text) {
  const size_t slash = path.rfind('/');
  // The slash stays in the folder, so "/p.uuids" gives "/" and not an empty path; a bare file name
  // gives ".".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string tmp = access(folder.c_str(), W_OK) == 0 ? path + ".new" : path;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << text;
    // A failed write, such as on a full disk, must show before the rename, or a partial file would
    // replace the good one.
    if (!out.flush()) return false;
  }
  return tmp == path || std::rename(tmp.c_str(), path.c_str()) == 0;
}

// A name with a line break would not read back as one line: its UUID lasts one run.
bool Lasting(const std::string &name) {
  return name.find_first_of("\r\n") == std::string::npos;
}

}  // namespace

std::string UuidFileFor(const std::string &stateFile) {
  return stateFile + ".uuids";
}

UuidMap ParsePrinterUuids(const std::string &text) {
  UuidMap uuids;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const size_t space = line.find(' ');
    // The first space ends the UUID, so a name may hold spaces itself: "Front Desk" stays whole. A
    // line with no name is skipped. If a name comes twice, the later line wins.
    if (space == std::string::npos || space + 1 == line.size()) continue;
    const std::string uuid = line.substr(0, space);
    if (IsUuidUrn(uuid)) uuids[line.substr(space + 1)] = uuid;
  }
  return uuids;
}

std::string FormatPrinterUuids(const UuidMap &uuids) {
  std::string text;
  for (const auto &[name, uuid] : uuids) text += uuid + " " + name + "\n";
  return text;
}

std::string NewPrinterUuid() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  // A UUID's text has 36 characters, plus the closing NUL.
  char text[37];
  uuid_unparse_lower(uuid, text);
  return std::string(kUrnPrefix) + text;
}

void PrinterUuids::BeginLoad(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened leaves the text empty, so loading starts with no stored UUIDs.
  if (in) text << in.rdbuf();
  std::lock_guard<std::mutex> lock(mutex_);
  path_ = path;
  loading_ = true;
  stored_ = ParsePrinterUuids(text.str());
  kept_.clear();
}

std::string PrinterUuids::For(const std::string &name, const std::function<std::string()> &derived,
                              bool *saved) {
  std::lock_guard<std::mutex> lock(mutex_);
  *saved = Lasting(name);
  if (loading_) {
    // Written once the state is loaded: a write now would drop the printers still to come.
    auto it = stored_.find(name);
    // derived() runs with the mutex held, so it must not call back into this object.
    return kept_[name] = it != stored_.end() ? it->second : derived();
  }
  // This replaces a UUID kept earlier for the same name: a printer added under a reused name gets
  // a new identity.
  kept_[name] = NewPrinterUuid();
  *saved = *saved && WriteLocked();
  return kept_[name];
}

bool PrinterUuids::EndLoad() {
  std::lock_guard<std::mutex> lock(mutex_);
  loading_ = false;
  // The maps differ when a stored printer was not made again or when a UUID came from derived().
  // With A and B stored but only A made, the file is rewritten without B.
  const bool changed = stored_ != kept_;
  stored_.clear();
  return !changed || WriteLocked();
}

bool PrinterUuids::active() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return !path_.empty();
}

// The caller must hold mutex_, which this method reads under but does not lock.
bool PrinterUuids::WriteLocked() const {
  UuidMap lasting;
  for (const auto &[name, uuid] : kept_)
    if (Lasting(name)) lasting[name] = uuid;
  return WriteFileAtomically(path_, FormatPrinterUuids(lasting));
}

PrinterUuids &ServerPrinterUuids() {
  static PrinterUuids uuids;
  return uuids;
}

}  // namespace kpa
