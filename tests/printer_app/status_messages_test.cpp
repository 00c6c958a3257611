// SPDX-License-Identifier: Apache-2.0
// What the status refresh tells the user: the job's message while the device does not open,
// and the printer page's warning for the state reasons and toner levels.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "device_watch.h"
#include "status_warning.h"

namespace {

TEST(DeviceWatch, RetryMessageNamesTheAddress) {
  struct Case {
    const char *uri, *message;
  };
  const Case cases[] = {
      {"socket://10.0.0.7:9100", "Unable to connect to the printer at 10.0.0.7:9100; retrying."},
      {"socket://printer.local",
       "Unable to connect to the printer at printer.local:9100; retrying."},
      {"ipp://[fe80::1]/ipp/print", "Unable to connect to the printer at [fe80::1]:631; retrying."},
      {"lpd://10.0.0.7/queue", "Unable to connect to the printer at 10.0.0.7:515; retrying."},
      {"usb://Kavren/TX460W?serial=1",
       "Unable to open the printer's device usb://Kavren/TX460W?serial=1; retrying."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(kpa::DeviceRetryMessage(c.uri), c.message);
    EXPECT_TRUE(kpa::IsDeviceRetryMessage(c.message));
  }
  // Outcomes and other messages are kept.
  for (const char *m :
       {"Printed.", "Job canceled.", "Unable to send the job to the printer.", "; retrying.", ""})
    EXPECT_FALSE(kpa::IsDeviceRetryMessage(m)) << m;
  EXPECT_FALSE(kpa::IsDeviceRetryMessage(nullptr));
}

pappl_supply_t Toner(const char *name, int level) {
  pappl_supply_t s{};
  std::strncpy(s.description, name, sizeof s.description - 1);
  s.is_consumed = true;
  s.level = level;
  s.type = PAPPL_SUPPLY_TYPE_TONER;
  return s;
}

TEST(StatusWarning, SaysWhatNeedsDoingMostUrgentFirst) {
  const std::vector<pappl_supply_t> toners = {Toner("Black Toner", 0), Toner("Cyan Toner", 4),
                                              Toner("Magenta Toner", 5), Toner("Yellow Toner", 6),
                                              Toner("Unknown Toner", -1)};
  struct Case {
    const char *what;
    pappl_preason_t reasons;
    const char *text;
  };
  const Case cases[] = {
      {"nothing to do", PAPPL_PREASON_NONE, ""},
      {"reasons that need nobody", PAPPL_PREASON_OTHER | PAPPL_PREASON_MEDIA_LOW, ""},
      {"jam and cover", PAPPL_PREASON_COVER_OPEN | PAPPL_PREASON_MEDIA_JAM,
       "\u26A0 Warning: paper jam, clear it to print; the cover is open, close it to print."},
      {"the toners by their levels", PAPPL_PREASON_TONER_EMPTY | PAPPL_PREASON_TONER_LOW,
       "\u26A0 Warning: Black Toner (0 %) empty, replace it to print; Cyan Toner (4 %), Magenta "
       "Toner (5 %) low, have a new cartridge ready."},
      {"offline first", PAPPL_PREASON_OFFLINE | PAPPL_PREASON_MEDIA_EMPTY,
       "\u26A0 Warning: the printer cannot be reached, check that it is on and connected; out "
       "of paper, load paper to print."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kpa::WarningText(c.reasons, toners), c.text);
  }
  // A bit without a toner level to name.
  EXPECT_EQ(kpa::WarningText(PAPPL_PREASON_TONER_LOW, {}),
            "\u26A0 Warning: toner low, have a new cartridge ready.");
}

}  // namespace
