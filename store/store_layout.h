// SPDX-License-Identifier: Apache-2.0
// Byte layouts of the status store: two System V shared-memory segments of 255 records each,
// shared with jobwatch and the status agent. Every record is byte-packed (all members are byte
// arrays) and every integer is little-endian whatever the host, through Le32/Le64.
#ifndef STORE_STORE_LAYOUT_H
#define STORE_STORE_LAYOUT_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace kavren {

// A little-endian int32 at any byte offset.
struct Le32 {
  std::uint8_t b[4];
  std::int32_t get() const {
    return static_cast<std::int32_t>(std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 |
                                     std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24);
  }
  void set(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(u >> (8 * i));
  }
};

// A little-endian int64 at any byte offset.
struct Le64 {
  std::uint8_t b[8];
  std::int64_t get() const {
    std::uint64_t u = 0;
    for (int i = 7; i >= 0; --i) u = u << 8 | b[i];
    return static_cast<std::int64_t>(u);
  }
  void set(std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(u >> (8 * i));
  }
};

inline constexpr int kStoreRecords = 255;        // printer indexes 0-254
inline constexpr std::size_t kTextField = 1024;  // name, prodID, vendorID, community
inline constexpr std::size_t kTextMax = kTextField - 1;

inline bool ValidPrinterIndex(long i) {
  return i >= 0 && i < kStoreRecords;
}

// Printer table record, kept by infoctl. Fields marked (record 0) mean something only there.
struct PrinterRecord {
  Le32 count;                    // supported printers (record 0)
  std::uint8_t reserved4[4];     //
  Le32 last;                     // number stored on request (record 0)
  Le32 RfTimer;                  // jobwatch refresh period, <= 0 asks for a rescan (record 0)
  char name[kTextField];         // CUPS queue name
  char prodID[kTextField];       // PPD "Product" value
  char vendorID[kTextField];     // text kept for the agent side
  std::uint8_t reserved3088[4];  //
  Le32 defaultidx;               // index of the CUPS default among the printers (record 0)
  Le32 tonersize[4];             // Y, M, C, K
  Le32 tonerlevel[4];            // Y, M, C, K; private copy only
  std::uint8_t reserved3128[8];  //
  Le64 status;                   // status code; private copy only
  Le32 detail;                   // status detail; private copy only
  std::uint8_t reserved3148[4];  //
};

static_assert(alignof(PrinterRecord) == 1);
static_assert(sizeof(PrinterRecord) == 3152);
static_assert(offsetof(PrinterRecord, count) == 0);
static_assert(offsetof(PrinterRecord, reserved4) == 4);
static_assert(offsetof(PrinterRecord, last) == 8);
static_assert(offsetof(PrinterRecord, RfTimer) == 12);
static_assert(offsetof(PrinterRecord, name) == 16);
static_assert(offsetof(PrinterRecord, prodID) == 1040);
static_assert(offsetof(PrinterRecord, vendorID) == 2064);
static_assert(offsetof(PrinterRecord, reserved3088) == 3088);
static_assert(offsetof(PrinterRecord, defaultidx) == 3092);
static_assert(offsetof(PrinterRecord, tonersize) == 3096);
static_assert(offsetof(PrinterRecord, tonerlevel) == 3112);
static_assert(offsetof(PrinterRecord, reserved3128) == 3128);
static_assert(offsetof(PrinterRecord, status) == 3136);
static_assert(offsetof(PrinterRecord, detail) == 3144);
static_assert(offsetof(PrinterRecord, reserved3148) == 3148);

// Colour order of tonersize and tonerlevel.
enum TonerColour { kTonerY = 0, kTonerM = 1, kTonerC = 2, kTonerK = 3 };

// Agent table record, laid out by the status agent; only the named fields are used here.
struct AgentRecord {
  std::uint8_t agent0[2305];   // agent's own
  std::uint8_t tonerK;         // level in the low 7 bits
  std::uint8_t tonerC;         //
  std::uint8_t tonerM;         //
  std::uint8_t tonerY;         //
  std::uint8_t agent2309[1];   //
  std::uint8_t flags;          // low 4 bits set: an unlisted status byte is an error
  std::uint8_t agent2311[3];   //
  std::int8_t statusByte;      // mapped by loadstatus
  std::uint8_t agent2315[93];  //
  std::uint8_t detail;         // copied to the detail field
  std::uint8_t agent2409[4];   //
  Le32 schem;                  // printed by loadschem
  std::uint8_t agent2417[4];   //
  char community[kTextField];  // SNMP community, NUL-terminated
  std::uint8_t agent3445[8];   //
};

static_assert(alignof(AgentRecord) == 1);
static_assert(sizeof(AgentRecord) == 3453);
static_assert(offsetof(AgentRecord, tonerK) == 2305);
static_assert(offsetof(AgentRecord, tonerC) == 2306);
static_assert(offsetof(AgentRecord, tonerM) == 2307);
static_assert(offsetof(AgentRecord, tonerY) == 2308);
static_assert(offsetof(AgentRecord, flags) == 2310);
static_assert(offsetof(AgentRecord, statusByte) == 2314);
static_assert(offsetof(AgentRecord, detail) == 2408);
static_assert(offsetof(AgentRecord, schem) == 2413);
static_assert(offsetof(AgentRecord, community) == 2421);
static_assert(offsetof(AgentRecord, agent3445) == 3445);

inline constexpr key_t kPrinterTableKey = 0x52029884;
inline constexpr std::size_t kPrinterTableSize = kStoreRecords * sizeof(PrinterRecord);
inline constexpr key_t kAgentTableKey = 0x520281F8;
inline constexpr std::size_t kAgentTableSize = kStoreRecords * sizeof(AgentRecord);
static_assert(kPrinterTableSize == 803760);
static_assert(kAgentTableSize == 880515);

// The community used when none is given or the agent table is out of reach.
inline constexpr const char *kDefaultCommunity = "public";

}  // namespace kavren

#endif
