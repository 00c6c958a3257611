// SPDX-License-Identifier: Apache-2.0
// The pure decisions of krStatusAgent: its arguments, the toner bytes it writes and how long
// it serves semaphore posts.
#ifndef STATUS_AGENT_AGENT_LOGIC_H
#define STATUS_AGENT_AGENT_LOGIC_H

#include <cstdint>
#include <optional>
#include <string>

#include "printer_status.h"

namespace kavren::agent {

// Toner byte written for a colour whose level the printer does not give as a percentage
// (no such toner, "other", "unknown", "some remaining", or no answer). infoctl prints it as
// 127, never to be mistaken for 0 %.
inline constexpr std::uint8_t kTonerUnknown = 0x7F;

// The four toner bytes of the agent record: percent 0-100 or kTonerUnknown.
struct TonerBytes {
  std::uint8_t k = kTonerUnknown, c = kTonerUnknown, m = kTonerUnknown, y = kTonerUnknown;
};

// The printer index as jobwatch writes it: "0" to "254" in plain decimal; nothing otherwise.
std::optional<int> ParseIndex(const std::string &text);

// Toner bytes from the printer's supplies: the first toner or toner cartridge of each of the
// colorants black, cyan, magenta and yellow.
TonerBytes TonerBytesOf(const mib::PrinterStatus &status);

// Seconds to serve posts after the first read, from the store's RfTimer (jobwatch's period):
// a little less than the period, so the agent has ended when jobwatch's next cycle starts it
// again; 1 s while RfTimer asks for rescans (0 or less); at most kMaxServeSeconds.
double ServeSeconds(std::int32_t rfTimer);
inline constexpr double kMaxServeSeconds = 300.0;

// The community to ask with from the agent record's field (at most 1024 bytes, maybe not
// terminated): its text up to the first NUL, or "public" when that is empty.
std::string CommunityOf(const char *field, std::size_t size);

}  // namespace kavren::agent

#endif
