#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serial/com_port.h"
#include "serial/port_outcome.h"

namespace modemcheck {

// What the run learned about COM1..COM4 (SerialPort::portOutcome; empty for a port never tried)
// and which of them the user named on the command line.
struct PortReport {
  PortTable<std::optional<PortOutcome>> outcomes;
  PortTable<bool> named{};
};

// The lines shown on standard error after the run, one per port that could not be used or was
// used with a note ("COM2 (/dev/ttyACM0): in use by pid 4242 (pppd); left untouched"). A named
// port always gets its line; a port of the default mapping or one left unmapped only when
// `verbose`, so a plain run on a machine without those devices stays quiet.
std::vector<std::string> portReasonLines(const PortReport& report, bool verbose);

}  // namespace modemcheck
