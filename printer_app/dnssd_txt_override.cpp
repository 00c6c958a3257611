// SPDX-License-Identifier: Apache-2.0
// avahi-client's avahi_entry_group_add_service_strlst in front of its own definition: the IPP
// services PAPPL registers for a printer get the TXT record of dnssd_txt.h, every other
// service (and every other caller) goes through unchanged. libpappl calls it through its
// PLT, so this definition in the executable is the one it reaches. Linked into the
// executable only.
#include <avahi-client/publish.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dnssd_txt.h"

namespace {

using AddServiceFn = int (*)(AvahiEntryGroup *, AvahiIfIndex, AvahiProtocol, AvahiPublishFlags,
                             const char *, const char *, const char *, const char *, uint16_t,
                             AvahiStringList *);

AddServiceFn AvahiAddService() {
  void *f = dlsym(RTLD_NEXT, "avahi_entry_group_add_service_strlst");
  if (!f) {
    std::fprintf(stderr,
                 "kavren-printer-app: avahi-client has no "
                 "avahi_entry_group_add_service_strlst.\n");
    std::abort();
  }
  return reinterpret_cast<AddServiceFn>(f);
}

std::vector<std::string> Entries(AvahiStringList *txt) {
  std::vector<std::string> entries;
  for (AvahiStringList *e = txt; e; e = avahi_string_list_get_next(e))
    entries.emplace_back(reinterpret_cast<const char *>(avahi_string_list_get_text(e)),
                         avahi_string_list_get_size(e));
  return entries;
}

// A list in the entries' order (avahi_string_list_add puts each entry first).
AvahiStringList *List(const std::vector<std::string> &entries) {
  AvahiStringList *list = nullptr;
  for (auto e = entries.rbegin(); e != entries.rend(); ++e)
    list = avahi_string_list_add_arbitrary(list, reinterpret_cast<const uint8_t *>(e->data()),
                                           e->size());
  return list;
}

}  // namespace

extern "C" int avahi_entry_group_add_service_strlst(AvahiEntryGroup *group, AvahiIfIndex interface,
                                                    AvahiProtocol protocol, AvahiPublishFlags flags,
                                                    const char *name, const char *type,
                                                    const char *domain, const char *host,
                                                    uint16_t port, AvahiStringList *txt) {
  static const AddServiceFn avahi = AvahiAddService();
  const std::vector<std::string> entries = Entries(txt);
  if (!type || !kpa::IsPrinterIppService(type, entries))
    return avahi(group, interface, protocol, flags, name, type, domain, host, port, txt);
  AvahiStringList *advertised = List(kpa::AdvertisedPrinterTxt(entries));
  const int result =
      avahi(group, interface, protocol, flags, name, type, domain, host, port, advertised);
  avahi_string_list_free(advertised);
  return result;
}
