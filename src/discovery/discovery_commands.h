#pragma once

#include <cstdio>

#include "discovery/auto_ports.h"

namespace modemcheck {

enum class ListFormat { text, json };

// --list: the device list on `out`, status 0; a list that could not be written (a full disk) is
// reported on standard error, status 1; a udev that cannot be asked, status 255. With `autoNamed`
// (--ports=auto as well) the list is followed by the mapping the automatic choice would make, the
// ports named in it kept: nothing is probed. As JSON (--list=json) the document always holds the
// automatic mapping, with the ports in `autoNamed` kept when it is given.
int printDeviceList(std::FILE* out, const PortTable<std::string>* autoNamed = nullptr,
                    ListFormat format = ListFormat::text);

// --ports=auto: the mapping of COM1..COM4 over the candidates found, the ports the user named
// (`named[i]` non-empty) kept as given. Throws DiscoveryError when udev cannot be asked.
PortMapping discoverPortMapping(const PortTable<std::string>& named);

}  // namespace modemcheck
