// SPDX-License-Identifier: Apache-2.0
// Limits on documents, set once from the server's options: how long a converter
// (Ghostscript, texttopdf) may take for one page, and how large a document may be.
#ifndef PRINTER_APP_DOCUMENT_LIMITS_H
#define PRINTER_APP_DOCUMENT_LIMITS_H

#include <chrono>
#include <cstdint>
#include <string>

namespace kpa {

struct DocumentLimits {
  std::chrono::seconds pageTime{120};        // -o page-time-limit=SECONDS
  uint64_t maxDocumentBytes = 512ull << 20;  // -o max-document-size=BYTES[K|M|G]
};

// The limits in force (the defaults until SetLimits).
const DocumentLimits &Limits();
void SetLimits(const DocumentLimits &limits);

// Reads the options (nullptr: not given) into limits; false with error for a bad value.
bool ParseLimits(const char *pageTime, const char *maxDocumentSize, DocumentLimits *limits,
                 std::string *error);

}  // namespace kpa

#endif
