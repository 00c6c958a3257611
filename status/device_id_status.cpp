// SPDX-License-Identifier: Apache-2.0
#include "device_id_status.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr char kPad = '=';
constexpr char kPadding[] = "====";
constexpr char kStatusKey[] = "STS:";

// Value of a base64 alphabet character, or -1 for any other character (including "=").
int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsAccepted(char c) {
  return c == kPad || Base64Value(c) >= 0;
}

// Number of bytes a group of four accepted characters yields: 3 minus its trailing pads,
// never below 0, and 0 when a pad stands before an alphabet character of the group.
int GroupByteCount(const char (&group)[4]) {
  int pads = 0;
  int i = 3;
  for (; i >= 0 && group[i] == kPad; --i) ++pads;
  for (; i >= 0; --i) {
    if (group[i] == kPad) return 0;
  }
  return pads >= 3 ? 0 : 3 - pads;
}

}  // namespace

int Base64Decode(const char *text, unsigned char *out, int capacity) {
  if (text == nullptr) return -1;
  std::size_t length = std::strlen(text);
  char *copy = static_cast<char *>(std::malloc(length + sizeof kPadding));
  if (copy == nullptr) return -1;
  std::memcpy(copy, text, length);
  std::memcpy(copy + length, kPadding, sizeof kPadding);

  const char *cursor = copy;
  int total = 0;
  int room = capacity;
  for (;;) {
    char group[4];
    int collected = 0;
    while (collected < 4 && *cursor != '\0') {
      char c = *cursor++;
      if (IsAccepted(c)) group[collected++] = c;
    }
    // The appended padding ends every decode before the text runs out; stop safely anyway.
    if (collected < 4) break;

    int count = GroupByteCount(group);
    if (count > room) {
      std::free(copy);
      return -1;
    }
    unsigned long value = 0;
    for (char c : group) {
      int v = Base64Value(c);
      value = (value << 6) | static_cast<unsigned long>(v < 0 ? 0 : v);
    }
    for (int k = 0; k < count; ++k) {
      out[total + k] = static_cast<unsigned char>(value >> (16 - 8 * k));
    }
    total += count;
    room -= count;
    if (count != 3) break;
  }
  std::free(copy);
  return total;
}

int DecodStatusFromDeviceID(const char *text, unsigned char *record) {
  if (text == nullptr || *text == '\0' || record == nullptr) return 0;
  const char *field = std::strstr(text, kStatusKey);
  if (field == nullptr) return 0;
  return Base64Decode(field + sizeof kStatusKey - 1, record, kStatusRecordSize) == kStatusRecordSize
             ? 1
             : 0;
}
