// SPDX-License-Identifier: Apache-2.0
// Mapping of the agent's status byte to the status code that infoctl prints.
#ifndef STORE_STATUS_MAP_H
#define STORE_STATUS_MAP_H

#include <cstdint>

namespace kavren {

struct MappedStatus {
  std::int64_t code;
  std::int32_t detail;
};

// Listed status bytes give their code and keep the detail byte (-1 gives detail 0); any other
// byte is an error (0x2000001, detail kept) when the low 4 bits of flags are set, otherwise
// 0x9000003 with detail 0.
MappedStatus MapStatus(std::int8_t statusByte, std::uint8_t flags, std::uint8_t detail);

}  // namespace kavren

#endif
