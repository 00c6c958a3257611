// SPDX-License-Identifier: Apache-2.0
#include "store.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "status_map.h"
#include "store_tables.h"

namespace kavren {
namespace {

// perror texts of one operation for its three failing calls.
struct OpMessages {
  const char *open;
  const char *attach;
  const char *detach;
};

constexpr OpMessages kSaveMsgs{"[infoctl] save() shmget", "[infoctl] save() shmat",
                               "[infoctl] save() shmdt"};
constexpr OpMessages kLoadMsgs{"[infoctl] load() shmget", "[infoctl] load() shmat",
                               "[infoctl] load() shmdt"};
constexpr OpMessages kSchemMsgs{"[infoctl] loadschem() shmget", "[infoctl] loadschem() shmat",
                                "[infoctl] loadschem() shmdt"};
constexpr OpMessages kPrintSnmpMsgs{"[infoctl] printsnmp() shmget", "[infoctl] printsnmp() shmat",
                                    "[infoctl] printsnmp() shmdt"};
// setsnmp reports an open failure with its attach text, as the agent side knows it.
constexpr OpMessages kSetSnmpMsgs{"[infoctl] setsnmp()  shmat", "[infoctl] setsnmp()  shmat",
                                  "[infoctl] setsnmp() shmdt"};
constexpr OpMessages kTonerMsgs{"[infoctl] loadtonerlevel() shmget",
                                "[infoctl] loadtonerlevel() shmat",
                                "[infoctl] loadtonerlevel() shmdt"};
constexpr OpMessages kStatusMsgs{"[infoctl] loadstatus() shmget", "[infoctl] loadstatus() shmat",
                                 "[infoctl] loadstatus() shmdt"};

bool CheckIndex(int i, const char *op) {
  if (ValidPrinterIndex(i)) return true;
  std::fprintf(stderr, "[infoctl] %s() printer index %d is outside 0-254\n", op, i);
  return false;
}

// Reports an open or attach failure; true when attached.
bool Attached(const ShmAttachment &shm, const OpMessages &msgs) {
  switch (shm.state()) {
    case ShmAttachment::State::kAttached:
      return true;
    case ShmAttachment::State::kOpenFailed:
      std::perror(msgs.open);
      return false;
    case ShmAttachment::State::kAttachFailed:
      std::perror(msgs.attach);
      return false;
  }
  return false;
}

int Finish(ShmAttachment &shm, const OpMessages &msgs) {
  if (shm.Detach() == 0) return 0;
  std::perror(msgs.detach);
  return -1;
}

}  // namespace

int save(int i, const PrinterRecord *copy) {
  if (!CheckIndex(i, "save")) return -1;
  PrinterTable shm;
  if (!Attached(shm, kSaveMsgs)) return -1;
  std::memcpy(shm.at(i), &copy[i], sizeof(PrinterRecord));
  return Finish(shm, kSaveMsgs);
}

int saveFields(int i, const PrinterRecord *copy, std::initializer_list<FieldRange> fields) {
  if (!CheckIndex(i, "save")) return -1;
  for (const FieldRange &f : fields)
    if (f.offset > sizeof(PrinterRecord) || f.size > sizeof(PrinterRecord) - f.offset) return -1;
  PrinterTable shm;
  if (!Attached(shm, kSaveMsgs)) return -1;
  for (const FieldRange &f : fields)
    std::memcpy(reinterpret_cast<unsigned char *>(shm.at(i)) + f.offset,
                reinterpret_cast<const unsigned char *>(&copy[i]) + f.offset, f.size);
  return Finish(shm, kSaveMsgs);
}

int load(int i, PrinterRecord *copy) {
  if (!CheckIndex(i, "load")) return -1;
  PrinterTable shm;
  if (!Attached(shm, kLoadMsgs)) return -1;
  std::memcpy(&copy[i], shm.at(i), sizeof(PrinterRecord));
  return Finish(shm, kLoadMsgs);
}

int loadschem(int i) {
  if (!CheckIndex(i, "loadschem")) return -1;
  AgentTable shm;
  if (!Attached(shm, kSchemMsgs)) return -1;
  Le32 schem;
  std::memcpy(&schem, &shm.at(i)->schem, sizeof schem);
  std::printf("%d;", schem.get());
  return Finish(shm, kSchemMsgs);
}

int printsnmp(int i) {
  if (!CheckIndex(i, "printsnmp")) return -1;
  AgentTable shm;
  if (!Attached(shm, kPrintSnmpMsgs)) {
    std::printf("%s", kDefaultCommunity);
    return -1;
  }
  char community[kTextField];
  std::memcpy(community, shm.at(i)->community, sizeof community);
  community[kTextMax] = '\0';  // the agent may leave the field unterminated
  std::printf("%s", community);
  return Finish(shm, kPrintSnmpMsgs);
}

int setsnmp(int i, const char *community) {
  if (!CheckIndex(i, "setsnmp")) return -1;
  const std::size_t len = std::strlen(community);
  if (len > kTextMax) {
    std::fprintf(stderr,
                 "[infoctl] setsnmp() community of %zu characters is longer than %zu; not stored\n",
                 len, kTextMax);
    return -1;
  }
  AgentTable shm;
  if (!Attached(shm, kSetSnmpMsgs)) return -1;
  char field[kTextField] = {};
  std::memcpy(field, community, len);
  std::memcpy(shm.at(i)->community, field, sizeof field);
  return Finish(shm, kSetSnmpMsgs);
}

int loadtonerlevel(int i, PrinterRecord *copy) {
  if (!CheckIndex(i, "loadtonerlevel")) return -1;
  AgentTable shm;
  if (!Attached(shm, kTonerMsgs)) return -1;
  const AgentRecord *agent = shm.at(i);
  const std::uint8_t y = agent->tonerY, m = agent->tonerM, c = agent->tonerC, k = agent->tonerK;
  if (Finish(shm, kTonerMsgs) != 0) return -1;
  copy[i].tonerlevel[kTonerY].set(y & 0x7F);
  copy[i].tonerlevel[kTonerM].set(m & 0x7F);
  copy[i].tonerlevel[kTonerC].set(c & 0x7F);
  copy[i].tonerlevel[kTonerK].set(k & 0x7F);
  return 0;
}

int loadstatus(int i, PrinterRecord *copy) {
  if (!CheckIndex(i, "loadstatus")) return -1;
  AgentTable shm;
  if (!Attached(shm, kStatusMsgs)) return -1;
  const AgentRecord *agent = shm.at(i);
  const std::uint8_t flags = agent->flags, detail = agent->detail;
  const std::int8_t statusByte = agent->statusByte;
  if (Finish(shm, kStatusMsgs) != 0) return -1;
  const MappedStatus mapped = MapStatus(statusByte, flags, detail);
  copy[i].status.set(mapped.code);
  copy[i].detail.set(mapped.detail);
  return 0;
}

}  // namespace kavren
