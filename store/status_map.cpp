// SPDX-License-Identifier: Apache-2.0
#include "status_map.h"

#include <array>

namespace kavren {
namespace {

struct StatusRow {
  std::int8_t statusByte;
  std::int64_t code;
  bool keepDetail;
};

constexpr std::int64_t kStatusUnknown = 0x9000003;
constexpr std::int64_t kStatusError = 0x2000001;

constexpr std::array<StatusRow, 37> kStatusRows{{
    {-128, 0x3000001, true},     {-127, 0x5000001, true}, {-126, 0x1A0000F, true},
    {-125, 0x1A00006, true},     {-122, 0x86, true},      {-68, 0x1000001, true},
    {-67, 0x1000001, true},      {-66, 0x1000001, true},  {-65, 0x1000001, true},
    {-64, 0x1000001, true},      {-63, 0x2000001, true},  {-62, 0x1A00005, true},
    {-61, 0x4000001, true},      {-60, 0x1A00007, true},  {-59, 0x3000001, true},
    {-57, 0x1A00008, true},      {-56, 0x1A00009, true},  {-55, 0x1A0000A, true},
    {-54, 0x1A0000B, true},      {-52, 0x1A00002, true},  {-49, 0x1A00004, true},
    {-1, kStatusUnknown, false}, {0, 0x8000001, true},    {1, 0x1A00010, true},
    {2, 0x1A0000D, true},        {3, 0x1A0000E, true},    {4, 0x1A0000C, true},
    {7, 0x1A00001, true},        {96, 0x1A00001, true},   {98, 0x1A00001, true},
    {99, 0x1A00001, true},       {100, 0x1A00001, true},  {106, 0x1A00001, true},
    {107, 0x1A00001, true},      {108, 0x1A00001, true},  {97, 0x6000002, true},
    {127, 0x3000001, true},
}};

}  // namespace

MappedStatus MapStatus(std::int8_t statusByte, std::uint8_t flags, std::uint8_t detail) {
  for (const StatusRow &row : kStatusRows)
    if (row.statusByte == statusByte) return {row.code, row.keepDetail ? detail : 0};
  if (flags & 0x0F) return {kStatusError, detail};
  return {kStatusUnknown, 0};
}

}  // namespace kavren
