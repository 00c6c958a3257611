// Placeholder until the status routes are in.
#include "precheck.h"

void StatusPreCheck(bool, bool) {}
void ClearStatusBuffers() {}
