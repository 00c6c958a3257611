// SPDX-License-Identifier: Apache-2.0
#include "document_limits.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

namespace kpa {
namespace {

// A page may take up to a day; a document may be up to 1 TiB.
constexpr long kMaxPageSeconds = 86400;
constexpr uint64_t kMaxDocumentLimit = 1ull << 40;

DocumentLimits g_Limits;

// "NUMBER", or NUMBER followed by K, M or G (binary units); false when it is not one.
bool ParseSize(const char *text, uint64_t *bytes) {
  if (!std::isdigit(static_cast<unsigned char>(*text))) return false;
  errno = 0;
  char *end = nullptr;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno == ERANGE) return false;
  unsigned shift = 0;
  switch (std::toupper(static_cast<unsigned char>(*end))) {
    case 'K':
      shift = 10;
      break;
    case 'M':
      shift = 20;
      break;
    case 'G':
      shift = 30;
      break;
    case '\0':
      break;
    default:
      return false;
  }
  if (shift && end[1] != '\0') return false;
  if (v > (kMaxDocumentLimit >> shift)) return false;
  *bytes = static_cast<uint64_t>(v) << shift;
  return true;
}

}  // namespace

const DocumentLimits &Limits() {
  return g_Limits;
}

void SetLimits(const DocumentLimits &limits) {
  g_Limits = limits;
}

bool ParseLimits(const char *pageTime, const char *maxDocumentSize, DocumentLimits *limits,
                 std::string *error) {
  if (pageTime) {
    char *end = nullptr;
    errno = 0;
    long v = std::strtol(pageTime, &end, 10);
    if (end == pageTime || *end || errno == ERANGE || v < 1 || v > kMaxPageSeconds) {
      *error = "Bad 'page-time-limit' value (1 to 86400 seconds).";
      return false;
    }
    limits->pageTime = std::chrono::seconds(v);
  }
  if (maxDocumentSize) {
    uint64_t bytes = 0;
    if (!ParseSize(maxDocumentSize, &bytes) || bytes == 0) {
      *error = "Bad 'max-document-size' value (bytes, or a number with K, M or G, up to 1T).";
      return false;
    }
    limits->maxDocumentBytes = bytes;
  }
  return true;
}

}  // namespace kpa
