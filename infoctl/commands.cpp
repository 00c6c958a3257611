// SPDX-License-Identifier: Apache-2.0
#include "commands.h"

#include <strings.h>

#include <array>
#include <cctype>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "getname.h"
#include "printer_list.h"
#include "queues.h"
#include "store.h"
#include "unlock.h"

namespace kavren {

// Runs one command against the status store and prints its value. InfoctlMain matches the global
// words first and hands anything else to PrinterCommand, which resolves an index or a queue name.
// The handlers share this table: each loads the records it needs before reading them, and changes
// reach the store only through save or saveFields. Many failures, such as an unknown queue name,
// still end with exit status 0, so callers have to look at the output.
PrinterRecord g_Printers[kStoreRecords];

namespace {

constexpr const char *kUsage =
    "usage: infoctl unlock|reflush|size|defaultidx|last|setlast N|printRfTimer|RfTimer N, "
    "or infoctl INDEX|NAME [SUBCOMMAND [COMMUNITY]]\n";
constexpr const char *kHelpCommands =
    "  size, defaultidx, last, printRfTimer   print a field of the list\n"
    "  setlast N, RfTimer N                   store a field (RfTimer 0: jobwatch rescans)\n"
    "  unlock INDEX       wake the status agent of a printer\n"
    "  NAME               print the index of a queue; INDEX: print its queue name\n"
    "  INDEX SUBCOMMAND   name, schem, data [COMMUNITY], status, printsnmp,\n"
    "                     setsnmp [COMMUNITY], prodID, vendorID, tonerlevelC|M|Y|K,\n"
    "                     tonersizeC|M|Y|K\n"
    "See infoctl(1).\n";

// The help; the supported models come from the product table.
std::string HelpText() {
  return "One command against the Kavren status store; the value is printed without a "
         "newline.\n"
         "  reflush            list the supported CUPS queues (" +
         SupportedModelNames() + ")\n" + kHelpCommands;
}

// The return value becomes the exit status, so callers can write "return Usage();".
int Usage() {
  std::fputs(kUsage, stderr);
  return 1;
}

// Ignores case, so "SIZE" and "size" are the same command; queue names are compared exactly, in
// FindByName.
bool Is(const char *arg, const char *word) {
  return strcasecmp(arg, word) == 0;
}

// Text field of a record, bounded even when the field holds no NUL.
std::string_view Text(const char (&field)[kTextField]) {
  return {field, strnlen(field, kTextField)};
}

void PrintText(const char (&field)[kTextField]) {
  const std::string_view text = Text(field);
  std::fwrite(text.data(), 1, text.size(), stdout);
}

enum class Sub {
  kName,
  kSchem,
  kData,
  kPrintSnmp,
  kSetSnmp,
  kTonerSize,
  kTonerLevel,
  kProdID,
  kVendorID,
  kStatus,
};

// One spelling of a subcommand; the toner words share a Sub value and differ only in colour, which
// the other rows leave at 0 unread.
struct SubRow {
  const char *word;
  Sub sub;
  int colour;  // toner colour for kTonerSize and kTonerLevel
};

constexpr std::array<SubRow, 16> kSubcommands{{
    {"name", Sub::kName, 0},
    {"schem", Sub::kSchem, 0},
    {"data", Sub::kData, 0},
    {"printsnmp", Sub::kPrintSnmp, 0},
    {"setsnmp", Sub::kSetSnmp, 0},
    {"tonersizeY", Sub::kTonerSize, kTonerY},
    {"tonersizeM", Sub::kTonerSize, kTonerM},
    {"tonersizeC", Sub::kTonerSize, kTonerC},
    {"tonersizeK", Sub::kTonerSize, kTonerK},
    {"tonerlevelY", Sub::kTonerLevel, kTonerY},
    {"tonerlevelM", Sub::kTonerLevel, kTonerM},
    {"tonerlevelC", Sub::kTonerLevel, kTonerC},
    {"tonerlevelK", Sub::kTonerLevel, kTonerK},
    {"prodID", Sub::kProdID, 0},
    {"vendorID", Sub::kVendorID, 0},
    {"status", Sub::kStatus, 0},
}};

// Returns null for an unknown word, which PrinterCommand answers with -1.
const SubRow *FindSubcommand(const char *word) {
  for (const SubRow &row : kSubcommands)
    if (Is(word, row.word)) return &row;
  return nullptr;
}

// Expects n to have passed ValidPrinterIndex, because it indexes the table unchecked. Nothing is
// returned, so a failure here does not change the exit status.
void RunSubcommand(int n, const SubRow &row, const char *community) {
  PrinterRecord &rec = g_Printers[n];
  switch (row.sub) {
    case Sub::kName: {
      load(n, g_Printers);
      const std::optional<std::string> display = GetDisplayName(std::string(Text(rec.name)));
      if (!display) {
        std::fprintf(stderr, "[infoctl] name() CUPS knows no printer \"%.*s\"\n",
                     static_cast<int>(Text(rec.name).size()), rec.name);
        return;
      }
      // The cut to kTextMax bytes keeps the copy below inside the field. The display name then
      // replaces the queue name in the private record only, as no save follows.
      const std::string cut = CutUtf8(*display, kTextMax);
      std::memset(rec.name, 0, sizeof rec.name);
      std::memcpy(rec.name, cut.data(), cut.size());
      PrintText(rec.name);
      return;
    }
    case Sub::kSchem:
      // No load comes first: nothing from the private record is printed here.
      loadschem(n);
      return;
    case Sub::kData:
      // The stored record is loaded first and the refresh calls follow, so the line printed below
      // shows the values they leave in the record. Its order is status, then toner C, M, Y, K,
      // then detail.
      load(n, g_Printers);
      setsnmp(n, community);
      loadschem(n);
      loadstatus(n, g_Printers);
      loadtonerlevel(n, g_Printers);
      std::printf("%" PRId64 ";%d;%d;%d;%d;%d", rec.status.get(), rec.tonerlevel[kTonerC].get(),
                  rec.tonerlevel[kTonerM].get(), rec.tonerlevel[kTonerY].get(),
                  rec.tonerlevel[kTonerK].get(), rec.detail.get());
      return;
    case Sub::kPrintSnmp:
      load(n, g_Printers);
      printsnmp(n);
      return;
    case Sub::kSetSnmp:
      load(n, g_Printers);
      setsnmp(n, community);
      return;
    case Sub::kTonerSize:
      load(n, g_Printers);
      // The size is printed as stored, whereas the level below goes through loadtonerlevel before
      // it is printed.
      std::printf("%d", rec.tonersize[row.colour].get());
      return;
    case Sub::kTonerLevel:
      load(n, g_Printers);
      loadtonerlevel(n, g_Printers);
      std::printf("%d", rec.tonerlevel[row.colour].get());
      return;
    case Sub::kProdID:
      load(n, g_Printers);
      PrintText(rec.prodID);
      return;
    case Sub::kVendorID:
      load(n, g_Printers);
      PrintText(rec.vendorID);
      return;
    case Sub::kStatus:
      load(n, g_Printers);
      loadstatus(n, g_Printers);
      std::printf("%" PRId64, rec.status.get());
      return;
  }
}

// Prints the index of the first record up to record count whose name equals name.
void FindByName(const char *name) {
  if (!*name) return;  // an empty name is no queue; it would match the empty record after the list
  // Record 0 carries the count, so it has to be loaded before the loop limit can be worked out.
  load(0, g_Printers);
  const int count = g_Printers[0].count.get();
  // The count comes from the store and is not relied on as an array bound: a count of 3 searches
  // records 0 to 3, while a negative count or one of 255 and above searches up to record 254.
  const int lastIndex = count >= 0 && count < kStoreRecords ? count : kStoreRecords - 1;
  for (int i = 0; i <= lastIndex; ++i) {
    // Records are loaded one at a time, so a match ends the search without reading the rest. If
    // none matches, nothing is printed.
    if (i > 0) load(i, g_Printers);
    if (Text(g_Printers[i].name) == name) {
      std::printf("%d", i);
      return;
    }
  }
}

// Writes the fields of record 0 that reflush owns; the others (RfTimer, last, ...) may have
// been changed by another command while the queues were scanned.
void SaveListFieldsOfRecord0() {
  saveFields(0, g_Printers,
             {{offsetof(PrinterRecord, count), sizeof(PrinterRecord::count)},
              {offsetof(PrinterRecord, name), sizeof(PrinterRecord::name)},
              {offsetof(PrinterRecord, prodID), sizeof(PrinterRecord::prodID)},
              {offsetof(PrinterRecord, defaultidx), sizeof(PrinterRecord::defaultidx)}});
}

void Reflush() {
  // Brings in record 0's current fields before FillPrinterList overwrites the list fields. Later
  // records are not loaded, so apart from name and prodID they keep the zeros from program start.
  load(0, g_Printers);
  const PrinterListResult list = FillPrinterList(ScanQueueProducts(), g_Printers);
  if (list.skippedLong > 0)
    std::fprintf(stderr,
                 "[infoctl] reflush() skipped %d queue(s) with a name over %zu characters\n",
                 list.skippedLong, kTextMax);
  if (list.leftOut > 0)
    std::fprintf(stderr, "[infoctl] reflush() table full: %d supported queue(s) left out\n",
                 list.leftOut);
  // Records 0 .. count; the record after the last printer is all zero. A full table has no
  // room for that terminator.
  const int lastIndex = list.count < kStoreRecords ? list.count : kStoreRecords - 1;
  SaveListFieldsOfRecord0();
  // With 3 queues this saves records 1, 2 and the empty record 3; with 255 it stops at record 254.
  // Record 0 is left out because saving it whole would also write the fields other commands own.
  for (int i = 1; i <= lastIndex; ++i) save(i, g_Printers);
}

// Global commands reading one field of record 0.
int PrintRecord0Field(const Le32 PrinterRecord::*field) {
  // The member pointer lets one function serve size, defaultidx, last and printRfTimer.
  load(0, g_Printers);
  std::printf("%d", (g_Printers[0].*field).get());
  return 0;
}

// A value without leading digits is stored as 0, since ReadDecimal gives 0 for it.
int SetRecord0Field(Le32 PrinterRecord::*field, int argc, char **argv) {
  if (argc < 3) return Usage();
  load(0, g_Printers);
  Le32 &value = g_Printers[0].*field;
  value.set(ReadDecimal(argv[2]));
  // offsetof needs a member named at compile time, so the offset is measured from the start of the
  // record. Only this field is then written back.
  const auto offset = static_cast<std::size_t>(reinterpret_cast<const char *>(&value) -
                                               reinterpret_cast<const char *>(&g_Printers[0]));
  saveFields(0, g_Printers, {{offset, sizeof value}});
  return 0;
}

int PrinterCommand(int argc, char **argv) {
  const char *arg = argv[1];
  const std::int32_t n = ReadDecimal(arg);
  // ReadDecimal gives 0 for text that is no number, so only the exact text "0" means index 0.
  // "Office" is looked up as a name, and so is "00".
  if (n == 0 && std::strcmp(arg, "0") != 0) {
    FindByName(arg);
    return 0;
  }
  if (!ValidPrinterIndex(n)) {
    std::fprintf(stderr, "[infoctl] printer index %s is outside 0-254\n", arg);
    // The -1 on standard output appears only when a subcommand was asked for; a bare index leaves
    // standard output empty.
    if (argc >= 3) std::printf("-1");
    return 0;
  }
  if (argc < 3) {
    load(n, g_Printers);
    PrintText(g_Printers[n].name);
    return 0;
  }
  const SubRow *row = FindSubcommand(argv[2]);
  if (!row) {
    std::printf("-1");
    return 0;
  }
  // The community is taken only when it is the last argument; with any further argument the
  // default is used.
  RunSubcommand(n, *row, argc == 4 ? argv[3] : kDefaultCommunity);
  return 0;
}

}  // namespace

std::int32_t ReadDecimal(const char *text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  std::int64_t value = 0;
  // 2147483648, the magnitude of INT32_MIN, so that the lowest negative value can still be
  // represented before the sign is applied.
  constexpr std::int64_t kLimit = std::int64_t{INT32_MAX} + 1;
  // Digits past the limit are consumed but not added. The last step starts from at most 2147483647
  // and gives at most 21474836479, which fits 64 bits.
  for (; *text >= '0' && *text <= '9'; ++text)
    if (value < kLimit) value = value * 10 + (*text - '0');
  if (value > kLimit) value = kLimit;
  if (negative) return static_cast<std::int32_t>(-value);
  // "3000000000" is first capped to 2147483648 and then becomes 2147483647 here; with a minus sign
  // it returns -2147483648 above.
  return static_cast<std::int32_t>(value > INT32_MAX ? INT32_MAX : value);
}

int InfoctlMain(int argc, char **argv) {
  if (argc < 2) return Usage();
  const char *cmd = argv[1];
  // No queue name starts with a dash, so these are never taken for one.
  if (std::strcmp(cmd, "--help") == 0 || std::strcmp(cmd, "-h") == 0) {
    std::fputs(kUsage, stdout);
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  // Unlock receives the raw argument, and its result is the exit status.
  if (Is(cmd, "unlock")) return argc < 3 ? Usage() : Unlock(argv[2]);
  if (Is(cmd, "reflush")) {
    Reflush();
    return 0;
  }
  if (Is(cmd, "size")) return PrintRecord0Field(&PrinterRecord::count);
  if (Is(cmd, "defaultidx")) return PrintRecord0Field(&PrinterRecord::defaultidx);
  if (Is(cmd, "last")) return PrintRecord0Field(&PrinterRecord::last);
  if (Is(cmd, "printRfTimer")) return PrintRecord0Field(&PrinterRecord::RfTimer);
  if (Is(cmd, "setlast")) return SetRecord0Field(&PrinterRecord::last, argc, argv);
  if (Is(cmd, "RfTimer")) return SetRecord0Field(&PrinterRecord::RfTimer, argc, argv);
  // Reached only when no command word matched, so a queue named like one, such as "last", cannot
  // be looked up by name.
  return PrinterCommand(argc, argv);
}

}  // namespace kavren
