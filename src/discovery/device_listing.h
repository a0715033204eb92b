#pragma once

#include <string>
#include <vector>

#include "discovery/serial_device.h"

namespace modemcheck {

// The lines of the device list, one per device with the device paths in one column: the path,
// its stable name, the driver, the USB numbers and names, whether another program uses it, and
// the marks of what is never probed. One line saying so when there is no device. Every text
// that comes from the system is shown escaped: a USB device names itself, and its name must not
// put control bytes on the user's terminal.
std::vector<std::string> deviceListLines(const std::vector<SerialDevice>& devices);

}  // namespace modemcheck
