// SPDX-License-Identifier: Apache-2.0
// The TXT record of a printer's IPP services (_ipp._tcp, _ipps._tcp). PAPPL 1.3.1 builds it
// itself, with no hook: it claims mopria-certified=1.3, which these printers are not, and
// lacks usb_MFG and usb_MDL, by which clients match a driver to the printer. PAPPL registers
// the services through avahi-client; the executable takes the place of the avahi-client
// function that adds a service (dnssd_txt_override.cpp) and gives it the record made here.
// PAPPL's registration itself stays as it is: service names and their renaming after a
// collision or a new host name, the subtypes, the other services.
#ifndef PRINTER_APP_DNSSD_TXT_H
#define PRINTER_APP_DNSSD_TXT_H

#include <string>
#include <vector>

namespace kpa {

// Whether a service PAPPL adds is a printer's IPP service: type _ipp._tcp or _ipps._tcp
// and a TXT record with the printer's resource path (rp=).
bool IsPrinterIppService(const std::string &type, const std::vector<std::string> &txt);

// PAPPL's TXT entries ("key=value") as the printer advertises them: without
// mopria-certified, with usb_MFG and usb_MDL from the 1284 device ID of the model that ty
// names (none for a make and model that is not one of ours). The other entries stay as
// PAPPL made them, in its order.
std::vector<std::string> AdvertisedPrinterTxt(const std::vector<std::string> &papplTxt);

}  // namespace kpa

#endif
