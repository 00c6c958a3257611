// SPDX-License-Identifier: Apache-2.0
// avahi-client's avahi_entry_group_new and avahi_entry_group_free in front of its own: the
// service groups libpappl makes get a callback of ours that hands a name collision to the
// application's thread (dnssd_collisions.h) instead of taking PAPPL's locks on Avahi's poll
// thread. Groups made by anyone else keep their callback. libpappl calls both through its
// PLT, so these definitions in the executable are the ones it reaches. Linked into the
// executable only.
#include <avahi-client/publish.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "dnssd_collisions.h"

namespace {

using NewFn = AvahiEntryGroup *(*)(AvahiClient *, AvahiEntryGroupCallback, void *);
using FreeFn = int (*)(AvahiEntryGroup *);

template <typename Fn>
Fn Next(const char *name) {
  void *f = dlsym(RTLD_NEXT, name);
  if (!f) {
    std::fprintf(stderr, "kavren-printer-app: avahi-client has no %s.\n", name);
    std::abort();
  }
  return reinterpret_cast<Fn>(f);
}

// What PAPPL gave avahi_entry_group_new, passed to Avahi as our callback's user data.
struct GroupHook {
  AvahiEntryGroupCallback pappl;
  void *owner;
};

// The hooks of the live groups, freed with their group. Avahi calls a group's callback only
// while the group lives, under its poll lock, as PAPPL frees groups.
std::mutex g_HooksMutex;
std::unordered_map<AvahiEntryGroup *, GroupHook *> &Hooks() {
  static auto *hooks = new std::unordered_map<AvahiEntryGroup *, GroupHook *>;
  return *hooks;
}

void HookedCallback(AvahiEntryGroup *group, AvahiEntryGroupState state, void *data) {
  const GroupHook *hook = static_cast<const GroupHook *>(data);
  if (state == AVAHI_ENTRY_GROUP_COLLISION && kpa::HandOverDnssdCollision(hook->pappl, hook->owner))
    return;
  hook->pappl(group, state, hook->owner);
}

bool FromPappl(AvahiEntryGroupCallback callback) {
  Dl_info info{};
  return callback && dladdr(reinterpret_cast<void *>(callback), &info) && info.dli_fname &&
         std::strstr(info.dli_fname, "libpappl") != nullptr;
}

}  // namespace

extern "C" AvahiEntryGroup *avahi_entry_group_new(AvahiClient *client,
                                                  AvahiEntryGroupCallback callback,
                                                  void *userdata) {
  static const NewFn next = Next<NewFn>("avahi_entry_group_new");
  if (!FromPappl(callback)) return next(client, callback, userdata);
  auto *hook = new GroupHook{callback, userdata};
  AvahiEntryGroup *group = next(client, HookedCallback, hook);
  if (!group) {
    delete hook;
    return nullptr;
  }
  std::lock_guard lock(g_HooksMutex);
  Hooks()[group] = hook;
  return group;
}

extern "C" int avahi_entry_group_free(AvahiEntryGroup *group) {
  static const FreeFn next = Next<FreeFn>("avahi_entry_group_free");
  const int result = next(group);
  std::lock_guard lock(g_HooksMutex);
  if (auto it = Hooks().find(group); it != Hooks().end()) {
    delete it->second;
    Hooks().erase(it);
  }
  return result;
}
