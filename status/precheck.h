// Status pre-check run before each colour page: reads the printer's device ID over the
// route that DEVICE_URI and SOFTWARE call for and decodes its status record. The job's
// output never depends on the result.
#ifndef STATUS_PRECHECK_H
#define STATUS_PRECHECK_H

// Runs the pre-check of the simplex (duplexLoop false) or duplex page loop for a page.
void StatusPreCheck(bool colourPage, bool duplexLoop);

// Clears the device-ID buffer and the status record (filter start).
void ClearStatusBuffers();

#endif
