#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "serial/port_outcome.h"

namespace modemcheck {

// What the run learned about COM1..COM4 (SerialPort::portOutcome; empty for a port never tried)
// and which of them the user named on the command line.
struct PortReport {
  std::array<std::optional<PortOutcome>, 4> outcomes;
  std::array<bool, 4> named{};
};

// The lines shown on standard error after the run, one per port that could not be used or was
// used with a note ("COM2 (/dev/ttyACM0): in use by pid 4242 (pppd); left untouched"). A named
// port always gets its line; a port of the default mapping or one left unmapped only when
// `verbose`, so a plain run on a machine without those devices stays quiet.
std::vector<std::string> portReasonLines(const PortReport& report, bool verbose);

}  // namespace modemcheck
