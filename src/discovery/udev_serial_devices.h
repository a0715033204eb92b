#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "discovery/serial_device.h"
#include "serial/console_devices.h"
#include "serial/port_guard.h"

namespace modemcheck {

// udev could not be asked at all.
struct DiscoveryError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Every serial device udev knows (a tty with hardware behind it: the virtual consoles and
// pseudo-terminals are not serial devices), in natural order of their paths. Read from sysfs,
// udev's database and the console list only: no device is opened, since opening a serial device
// can already raise its DTR. `inUse` is left empty for the caller.
std::vector<SerialDevice> findSerialDevices(const ConsoleSources& consoles = {});
// The same with the consoles as `guard` knows them, read once for all the devices.
std::vector<SerialDevice> findSerialDevices(PortGuard& guard);

}  // namespace modemcheck
