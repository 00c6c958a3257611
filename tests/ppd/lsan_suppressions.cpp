// SPDX-License-Identifier: Apache-2.0
// Leak-sanitizer suppressions of this test binary. libcups 2.4 builds a PPD cache when
// "media" or "sides" options are marked and ppdClose does not free all of the cache's
// strings and options; those leaks are in libcups, not in the tests.
extern "C" const char *__lsan_default_suppressions() {
  return "leak:_ppdCacheCreateWithPPD\n"
         "leak:cupsAddOption\n";
}
