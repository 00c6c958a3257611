// SPDX-License-Identifier: Apache-2.0
// The access operations of the status store. Each one opens and attaches its segment, copies
// what it needs and detaches again; it returns 0 on success and -1 on failure, after a perror
// line "[infoctl] OPERATION() CALL". The private copy is the caller's array of 255 printer
// records; on failure it is left unchanged. Indexes must be 0-254 (checked, -1 otherwise).
#ifndef INFOCTL_STORE_H
#define INFOCTL_STORE_H

#include <cstddef>
#include <initializer_list>

#include "store_layout.h"

namespace kavren {

// Writes record i of copy over record i of the printer table.
int save(int i, const PrinterRecord *copy);
// Bytes [offset, offset + size) of a record.
struct FieldRange {
  std::size_t offset, size;
};
// Writes only the given fields of record i of copy into the printer table (one attachment),
// so a command never writes back fields it did not change over another command's update.
int saveFields(int i, const PrinterRecord *copy, std::initializer_list<FieldRange> fields);
// Reads record i of the printer table into record i of copy.
int load(int i, PrinterRecord *copy);
// Prints agent record i's schem value as "%d;".
int loadschem(int i);
// Prints agent record i's community as "%s"; prints the default community after the error
// line when the agent table cannot be opened or attached.
int printsnmp(int i);
// Stores community (at most 1023 characters, NUL-terminated) in agent record i; a longer text
// is refused and nothing is stored.
int setsnmp(int i, const char *community);
// Copies agent record i's toner levels (low 7 bits) into copy[i].tonerlevel.
int loadtonerlevel(int i, PrinterRecord *copy);
// Maps agent record i's status byte into copy[i].status and copy[i].detail.
int loadstatus(int i, PrinterRecord *copy);

}  // namespace kavren

#endif
