// SPDX-License-Identifier: Apache-2.0
// The two tables of the status store as typed records: attachment by table, record access by
// printer index, and the fields that more than one program reads.
#ifndef STORE_STORE_TABLES_H
#define STORE_STORE_TABLES_H

#include <cstdint>
#include <cstring>

#include "shm_attachment.h"
#include "store_layout.h"

namespace kavren {

// The printer table (kept by infoctl) and the agent table (written by the status agent).
class PrinterTable : public ShmAttachment {
 public:
  explicit PrinterTable(Mode mode = Mode::kReadWrite)
      : ShmAttachment(kPrinterTableKey, kPrinterTableSize, mode) {}
  PrinterRecord *at(int i) const { return reinterpret_cast<PrinterRecord *>(data()) + i; }
};

class AgentTable : public ShmAttachment {
 public:
  explicit AgentTable(Mode mode = Mode::kReadWrite)
      : ShmAttachment(kAgentTableKey, kAgentTableSize, mode) {}
  AgentRecord *at(int i) const { return reinterpret_cast<AgentRecord *>(data()) + i; }
};

// RfTimer of record 0, read in one copy (another process may write it at any time).
inline std::int32_t RfTimerOf(const PrinterRecord *record0) {
  Le32 raw;
  std::memcpy(&raw, &record0->RfTimer, sizeof raw);
  return raw.get();
}

}  // namespace kavren

#endif
