// SPDX-License-Identifier: Apache-2.0
#include "document_admission.h"

#include <cstring>
#include <string_view>

#include "document_formats.h"
#include "document_limits.h"

namespace kpa {
namespace {

// The formats the application prints (its MIME filters, PAPPL's raster streaming, the
// driver's own format).
constexpr const char *kPrintable[] = {"application/pdf",  "image/jpeg", "image/png",
                                      "image/pwg-raster", "image/urf",  kCupsRasterType,
                                      "text/plain"};

constexpr const char *kSupportedList =
    "PDF, JPEG, PNG, PWG, Apple or CUPS raster and plain text are supported";

// Whole names are compared, case included. An empty view matches none, which RefusedFormatReason
// relies on for unrecognized bytes.
bool Printable(std::string_view format) {
  for (const char *f : kPrintable)
    if (format == f) return true;
  return false;
}

// The size test comes first so that memcmp never reads past the bytes received.
bool StartsWith(const unsigned char *head, size_t size, std::string_view prefix) {
  return size >= prefix.size() && std::memcmp(head, prefix.data(), prefix.size()) == 0;
}

// What PAPPL's own typing of an application/octet-stream document finds, and then ours.
std::string_view Sniffed(const unsigned char *head, size_t size) {
  if (StartsWith(head, size, "%PDF")) return "application/pdf";
  if (StartsWith(head, size, "%!")) return "application/postscript";
  // The fourth byte must be an APPn marker, E0 to EF; size > 3 guards the read of head[3].
  if (StartsWith(head, size, "\xff\xd8\xff") && size > 3 && head[3] >= 0xe0 && head[3] <= 0xef)
    return "image/jpeg";
  if (StartsWith(head, size, "\x89PNG")) return "image/png";
  if (StartsWith(head, size, "RaS2PwgR")) return "image/pwg-raster";
  // The explicit length 8 keeps the closing NUL in the comparison; built from the bare literal,
  // the view would end after 7 characters.
  if (StartsWith(head, size, std::string_view("UNIRAST\0", 8))) return "image/urf";
  // This has to come last: SniffDocumentFormat calls any readable UTF-8 text/plain, so a "%!PS"
  // header would pass as printable text instead of being refused as PostScript.
  const char *ours = SniffDocumentFormat(head, size);
  return ours ? ours : "";
}

bool CarriesDocument(ipp_op_t op) {
  return op == IPP_OP_PRINT_JOB || op == IPP_OP_SEND_DOCUMENT || op == IPP_OP_VALIDATE_JOB;
}

}  // namespace

std::string RefusedFormatReason(const char *format, const unsigned char *head, size_t size) {
  std::string_view declared = format ? format : "application/octet-stream";
  // A specific declared format is judged by its name alone and head is not read, so AdmitDocument
  // may pass an unfilled buffer with size 0.
  if (declared != "application/octet-stream")
    return Printable(declared) ? ""
                               : "The format " + std::string(declared) + " is not supported (" +
                                     kSupportedList + ").";
  std::string_view sniffed = Sniffed(head, size);
  if (Printable(sniffed)) return "";
  if (sniffed.empty())
    return std::string("The document's format is not known (") + kSupportedList + ").";
  return "The document is " + std::string(sniffed) + ", which is not supported (" + kSupportedList +
         ").";
}

bool AdmitDocument(pappl_client_t *client) {
  const ipp_op_t op = papplClientGetOperation(client);
  if (!CarriesDocument(op)) return true;
  ipp_t *request = papplClientGetRequest(client);
  ipp_attribute_t *attr = ippFindAttribute(request, "document-format", IPP_TAG_MIMETYPE);
  const char *format = attr ? ippGetString(attr, 0, nullptr) : nullptr;
  http_t *http = papplClientGetHTTP(client);
  const off_t length = httpGetLength2(http);
  // Only a positive length is compared, which also keeps a negative one from turning huge in the
  // cast. With the default limit of 536870912 bytes, a length of exactly that passes and one byte
  // more is refused.
  if (op != IPP_OP_VALIDATE_JOB && length > 0 &&
      static_cast<uint64_t>(length) > Limits().maxDocumentBytes) {
    papplClientRespondIPP(client, IPP_STATUS_ERROR_REQUEST_ENTITY,
                          "The document is larger than %llu bytes.",
                          static_cast<unsigned long long>(Limits().maxDocumentBytes));
    return false;
  }
  unsigned char head[8192];
  size_t n = 0;
  if (!format || std::strcmp(format, "application/octet-stream") == 0) {
    // Typed from its first bytes, as PAPPL does; without a document PAPPL answers itself.
    if (op == IPP_OP_VALIDATE_JOB || httpGetState(http) != HTTP_STATE_POST_RECV) return true;
    // Peeking leaves the bytes in the connection's buffer, so the document can still be read from
    // its start afterwards.
    ssize_t got = httpPeek(http, reinterpret_cast<char *>(head), sizeof head);
    if (got <= 0) return true;
    n = static_cast<size_t>(got);
  }
  std::string why = RefusedFormatReason(format, head, n);
  if (why.empty()) return true;
  // The reason may quote the client's own format name, so it goes through "%s": a percent sign in
  // it must not act as a conversion.
  papplClientRespondIPP(client, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED, "%s", why.c_str());
  return false;
}

}  // namespace kpa
