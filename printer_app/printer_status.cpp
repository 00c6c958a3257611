// SPDX-License-Identifier: Apache-2.0
#include "printer_status.h"

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "device_watch.h"
#include "pappl_status.h"
#include "reader.h"
#include "resumable_reader.h"
#include "status_warning.h"

namespace kpa {
namespace {

bool IsUsb(const std::string &uri) {
  return uri.rfind("usb:", 0) == 0;
}

// The USB printer class port status (paper empty, error; jam and cover open as the common
// vendor bits), read while no job uses the device. The device ID of these printers carries
// their state only in a private record, so nothing is taken from it. Supplies stay unknown.
constexpr pappl_preason_t kUsbReasons = PAPPL_PREASON_OTHER | PAPPL_PREASON_MEDIA_EMPTY |
                                        PAPPL_PREASON_MEDIA_JAM | PAPPL_PREASON_COVER_OPEN;

// The reason bits this file sets or clears.
constexpr pappl_preason_t kManaged = kavren::mib::kManagedPreasons | PAPPL_PREASON_COVER_OPEN;

// What was last set on each printer. papplPrinterSetReasons and papplPrinterSetSupplies both
// move the printer's state change time, which clients such as CUPS take as "something
// changed", so each is called only when its values change.
struct Applied {
  bool haveSupplies = false, haveReasons = false;
  std::vector<pappl_supply_t> supplies;
  pappl_preason_t reasons = PAPPL_PREASON_NONE;  // within the managed bits
};
std::mutex g_appliedMutex;
std::map<int, Applied> g_applied;

bool SameSupply(const pappl_supply_t &a, const pappl_supply_t &b) {
  return a.color == b.color && a.is_consumed == b.is_consumed && a.level == b.level &&
         a.type == b.type && std::strcmp(a.description, b.description) == 0;
}

bool SameSupplies(const std::vector<pappl_supply_t> &a, const std::vector<pappl_supply_t> &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!SameSupply(a[i], b[i])) return false;
  return true;
}

// Sets the supplies (when given) and the reasons within managed, each only when it changed.
void SetIfChanged(pappl_printer_t *printer, const std::vector<pappl_supply_t> *supplies,
                  pappl_preason_t reasons, pappl_preason_t managed) {
  std::lock_guard<std::mutex> lock(g_appliedMutex);
  Applied &a = g_applied[papplPrinterGetID(printer)];
  if (supplies && (!a.haveSupplies || !SameSupplies(a.supplies, *supplies))) {
    papplPrinterSetSupplies(printer, static_cast<int>(supplies->size()),
                            const_cast<pappl_supply_t *>(supplies->data()));
    a.supplies = *supplies;
    a.haveSupplies = true;
  }
  reasons &= managed;
  if (!a.haveReasons || a.reasons != reasons) {
    papplPrinterSetReasons(printer, reasons, managed & ~reasons);
    a.reasons = reasons;
    a.haveReasons = true;
  }
}

void UsbStatus(pappl_printer_t *printer) {
  pappl_device_t *device = papplPrinterOpenDevice(printer);
  if (!device) return;  // busy or gone: keep what is known
  const pappl_preason_t reasons = papplDeviceGetStatus(device) & kUsbReasons;
  papplPrinterCloseDevice(printer);
  SetIfChanged(printer, nullptr, reasons, kManaged);
}

// The printers the background refresh may apply its reads to, by id: added by the status
// callback, removed by the delete callback before PAPPL frees the printer and its jobs. A read
// is applied without this lock held: PAPPL calls the delete callback under the system's write
// lock, and applying takes the printer's lock, which a job's event holds while it waits for
// the system's. Only the deletion of the very printer a read is being applied to waits, for
// that read.
class LivePrinters {
 public:
  void Note(pappl_printer_t *printer) {
    std::lock_guard<std::mutex> lock(mutex_);
    printers_[papplPrinterGetID(printer)] = printer;
  }
  // The printer of id, marked as being applied to until Done; nullptr when it is gone.
  pappl_printer_t *Begin(int id) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = printers_.find(id);
    if (it == printers_.end()) return nullptr;
    applying_ = id;
    return it->second;
  }
  void Done() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      applying_ = 0;
    }
    applied_.notify_all();
  }
  void Remove(int id) {
    std::unique_lock<std::mutex> lock(mutex_);
    printers_.erase(id);
    applied_.wait(lock, [this, id] { return applying_ != id; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable applied_;
  std::map<int, pappl_printer_t *> printers_;
  int applying_ = 0;  // the id a read is being applied to; printer ids start at 1
};

LivePrinters &Live() {
  static LivePrinters live;
  return live;
}

// A read of the background refresh: applied to the printer, with the watch of a device that
// does not open. False for a printer that no longer exists.
bool ApplyRead(int printerId, const std::string &uri, const StatusSnapshot &snapshot) {
  pappl_printer_t *printer = Live().Begin(printerId);
  if (!printer) return false;
  struct Applied {
    ~Applied() { Live().Done(); }
  } applied;
  const char *now = papplPrinterGetDeviceURI(printer);
  if (!now || uri != now) return true;  // the next read is the new device's
  ApplyStatus(printer, snapshot, WatchDeviceOpen(printer));
  return true;
}

StatusCache &Cache() {
  static const std::string community = SnmpCommunity();
  // Called from the cache's one thread only; a reader per device URI keeps a slow printer's
  // walk going across refreshes.
  static std::map<std::string, kavren::mib::ResumableReader> readers;
  static StatusCache cache(
      [](const std::string &uri) {
        auto it = readers.try_emplace(uri, uri).first;
        return ReadNetworkStatus(it->second, community);
      },
      kStatusRefresh, ApplyRead);
  return cache;
}

}  // namespace

std::string SnmpCommunity() {
  const char *v = std::getenv("KAVREN_SNMP_COMMUNITY");
  return v && *v ? v : "public";
}

StatusSnapshot ReadNetworkStatus(kavren::mib::ResumableReader &reader,
                                 const std::string &community) {
  StatusSnapshot s;
  kavren::mib::Options options;
  options.community = community;
  options.timeoutMs = 1000;
  options.retries = 1;
  options.budgetMs = 3000;
  kavren::mib::PrinterStatus status;
  std::string error;
  s.answered = reader.Read(options, &status, &error);
  if (s.answered) {
    pappl_supply_t supplies[PAPPL_MAX_SUPPLY];
    int count = 0;
    kavren::mib::ToPapplStatus(status, supplies, PAPPL_MAX_SUPPLY, &count, &s.reasons);
    s.supplies.assign(supplies, supplies + count);
  }
  return s;
}

const std::vector<pappl_supply_t> &UnknownToners() {
  static const std::vector<pappl_supply_t> kToners = {
      {PAPPL_SUPPLY_COLOR_CYAN, "Cyan Toner", true, -1, PAPPL_SUPPLY_TYPE_TONER},
      {PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta Toner", true, -1, PAPPL_SUPPLY_TYPE_TONER},
      {PAPPL_SUPPLY_COLOR_YELLOW, "Yellow Toner", true, -1, PAPPL_SUPPLY_TYPE_TONER},
      {PAPPL_SUPPLY_COLOR_BLACK, "Black Toner", true, -1, PAPPL_SUPPLY_TYPE_TONER},
  };
  return kToners;
}

pappl_preason_t ShownReasons(pappl_preason_t reasons) {
  if (!(reasons & PAPPL_PREASON_DOOR_OPEN)) return reasons;
  return (reasons & ~pappl_preason_t{PAPPL_PREASON_DOOR_OPEN}) | PAPPL_PREASON_COVER_OPEN;
}

std::string ApplyStatus(pappl_printer_t *printer, const StatusSnapshot &snapshot,
                        bool unreachable) {
  // A printer that answers without a supplies table still has its toners, levels unknown.
  const std::vector<pappl_supply_t> &supplies =
      snapshot.answered && !snapshot.supplies.empty() ? snapshot.supplies : UnknownToners();
  pappl_preason_t reasons = snapshot.answered ? ShownReasons(snapshot.reasons) : 0;
  if (unreachable) reasons |= PAPPL_PREASON_OFFLINE;
  SetIfChanged(printer, &supplies, reasons, kManaged);
  return WarningText(reasons & kManaged, supplies);
}

bool PrinterStatus(pappl_printer_t *printer) {
  Live().Note(printer);
  const char *uriText = papplPrinterGetDeviceURI(printer);
  const std::string uri = uriText ? uriText : "";
  if (kavren::mib::SnmpHostOfDeviceUri(uri)) {
    std::optional<StatusSnapshot> s =
        Cache().Get(papplPrinterGetID(printer), uri, kFirstStatusWait);
    // PAPPL asks only while no job is processing, so no job waits for its device.
    // The warning changes here only, on the thread of the client that asks (the printer page
    // asks before it lists its buttons): PAPPL 1.3 lists a printer's links without its lock,
    // so changing them while another client's page is listed is a race kept this rare.
    ShowWarning(printer, ApplyStatus(printer, s ? *s : StatusSnapshot{}, false));
    return true;
  }
  // Reasons read over SNMP before the device changed no longer apply.
  const bool usb = IsUsb(uri);
  SetIfChanged(printer, &UnknownToners(), PAPPL_PREASON_NONE,
               kManaged & ~(usb ? kUsbReasons : pappl_preason_t{0}));
  ShowWarning(printer, "");
  if (usb) UsbStatus(printer);
  return true;
}

void PrinterDeleted(pappl_printer_t *printer, pappl_pr_driver_data_t *) {
  Live().Remove(papplPrinterGetID(printer));
}

}  // namespace kpa
