// SPDX-License-Identifier: Apache-2.0
// DNS-SD name collisions handled off Avahi's poll thread. PAPPL 1.3.1 marks a collision in its
// Avahi entry-group callback, which Avahi runs on its poll thread holding the poll lock, and
// the callback takes the system's and the printer's write locks. PAPPL registers services
// holding those locks and then taking the poll lock: a collision arriving meanwhile (another
// host advertising the same name) deadlocks the server. The callbacks PAPPL gives Avahi
// (dnssd_collision_override.cpp) hand a collision to a thread of the application's, which
// runs PAPPL's callback there, holding no Avahi lock; PAPPL's main loop then renames the
// service as it always does.
#ifndef PRINTER_APP_DNSSD_COLLISIONS_H
#define PRINTER_APP_DNSSD_COLLISIONS_H

#include <avahi-client/publish.h>
#include <pappl/pappl.h>

namespace kpa {

// The system whose service groups' collisions are handed over; set before it runs.
void SetDnssdCollisionSystem(pappl_system_t *system);

// On Avahi's poll thread: queues PAPPL's callback `pappl` for a collision of the service group
// of `owner` (the system or one of its printers). Takes no PAPPL lock. False when no system
// is set: the caller then runs the callback itself.
bool HandOverDnssdCollision(AvahiEntryGroupCallback pappl, void *owner);

}  // namespace kpa

#endif
