// SPDX-License-Identifier: Apache-2.0
// PAPPL 1.3.1 functions the application calls or takes the place of that its public headers
// do not declare. libpappl exports them and calls them through its PLT, so a definition in
// the executable replaces PAPPL's own (pappl_overrides.cpp); PAPPL's is found with
// dlsym(RTLD_NEXT).
#ifndef PRINTER_APP_PAPPL_INTERNALS_H
#define PRINTER_APP_PAPPL_INTERNALS_H

#include <pappl/pappl.h>

extern "C" {
// The job operations (Hold-Job, Release-Job, Send-Document, ...) of a request.
void _papplJobProcessIPP(pappl_client_t *client);
// The printer operations (Print-Job, Create-Job, Set-Printer-Attributes, ...) of a request.
void _papplPrinterProcessIPP(pappl_client_t *client);
// A job thread: prints the job's document.
void *_papplJobProcess(pappl_job_t *job);
// Reads a request's document into the job (or streams a PWG/Apple raster one).
void _papplJobCopyDocumentData(pappl_client_t *client, pappl_job_t *job);
// Starts the next pending job of the printer when it is free.
void _papplPrinterCheckJobs(pappl_printer_t *printer);
// Whether the client may act on the job or printer; answers the client when not.
bool _papplPrinterIsAuthorized(pappl_client_t *client);
// Whether a document follows the request, and reading it away.
bool _papplClientHaveDocumentData(pappl_client_t *client);
void _papplClientFlushDocumentData(pappl_client_t *client);
// Makes the UUID of the system (no printer name), of a printer (job id 0) or of a job.
char *_papplSystemMakeUUID(pappl_system_t *system, const char *printer_name, int job_id,
                           char *buffer, size_t bufsize);
// Adds a printer's attributes to the client's response (Get-Printer-Attributes, Get-Printers).
void _papplPrinterCopyAttributesNoLock(pappl_printer_t *printer, pappl_client_t *client,
                                       cups_array_t *ra, const char *format);
}

#endif
