// SPDX-License-Identifier: Apache-2.0
// Which documents a Print-Job, Send-Document or Validate-Job may bring, decided before PAPPL
// spools anything: PAPPL 1.3 checks document-format against an attribute set that does not
// hold document-format-supported, so it accepts every format and then aborts the job. A format
// the application cannot print is refused with client-error-document-format-not-supported, a
// body whose declared length is beyond max-document-size with
// client-error-request-entity-too-large.
#ifndef PRINTER_APP_DOCUMENT_ADMISSION_H
#define PRINTER_APP_DOCUMENT_ADMISSION_H

#include <pappl/pappl.h>

#include <cstddef>
#include <string>

namespace kpa {

// Why a document declared as format (nullptr or application/octet-stream: PAPPL types it from
// its first bytes, head) cannot be printed; "" when it can.
std::string RefusedFormatReason(const char *format, const unsigned char *head, size_t size);

// Answers the request and returns false when its document is refused; true otherwise (and
// for every other operation).
bool AdmitDocument(pappl_client_t *client);

}  // namespace kpa

#endif
