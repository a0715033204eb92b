#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "serial/port_in_use.h"

namespace modemcheck {

// What the character device with number `device` is to the system when it is one that must
// never be opened as a port, as a phrase for the user: the system console by any of its names
// (/dev/console, /dev/tty0 and the virtual consoles, the consoles the kernel lists in
// `sources.consolesFile` and in the active-console list under `sources.sysDirectory`), or the
// terminal of this very run (/dev/tty, the controlling terminal, standard input, output and
// error). Empty for any other device. Looks at device numbers only; opens no device.
std::optional<std::string> consoleRole(dev_t device, const PortUseSources& sources);

}  // namespace modemcheck
