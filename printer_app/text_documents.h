// SPDX-License-Identifier: Apache-2.0
// Plain text documents, printed the way CUPS prints them: cups-filters' texttopdf makes a PDF
// on the job's page size (from the model's PPD), which then prints as any PDF.
#ifndef PRINTER_APP_TEXT_DOCUMENTS_H
#define PRINTER_APP_TEXT_DOCUMENTS_H

#include <pappl/pappl.h>

namespace kpa {

// PAPPL MIME filter for text/plain.
bool PrintText(pappl_job_t *job, pappl_device_t *device, void *cbdata);

}  // namespace kpa

#endif
