#pragma once

#include <string>
#include <vector>

#include "discovery/auto_ports.h"
#include "discovery/serial_device.h"

namespace modemcheck {

// The facts of the device list as one JSON document for scripts (and the bash completion): each
// device with its stable names, driver, kind, USB numbers and names, what stands against its use
// and the marks of what is never probed, then what --ports=auto would put on COM1..COM4. Texts
// from the system go in as they are (JSON escapes control bytes; bytes that are not UTF-8 become
// U+FFFD), so a script gets the names a device gives itself, not our escaped form of them.
std::string deviceListJson(const std::vector<SerialDevice>& devices, const PortMapping& automatic);

}  // namespace modemcheck
