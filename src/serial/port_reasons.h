#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serial/com_port.h"
#include "serial/port_outcome.h"

namespace modemcheck {

// The lines shown on standard error after the run, one per port that could not be used or was
// used with a note ("COM2 (/dev/ttyACM0): in use by pid 4242 (pppd); left untouched"). A named
// port always gets its line; a port of the default mapping or one left unmapped only when
// `verbose`, so a plain run on a machine without those devices stays quiet.
// `outcomes`: what the run learned about COM1..COM4 (SerialPort::portOutcome; empty for a port
// never tried); `named`: which of them the user named on the command line.
std::vector<std::string> portReasonLines(const PortTable<std::optional<PortOutcome>>& outcomes,
                                         const PortTable<bool>& named, bool verbose);

}  // namespace modemcheck
