#pragma once

#include <memory>
#include <optional>

#include "clock/clock.h"
#include "serial/com_port.h"
#include "serial/serial_line.h"
#include "simulated/hayes_modem.h"
#include "simulated/modem_profile.h"

namespace modemcheck {

// Simulated modems behind COM1..COM4 for whole runs: a profile, or nothing, per port.
using Profiles = PortTable<std::optional<ModemProfile>>;
using Modems = PortTable<std::unique_ptr<HayesModem>>;

inline Modems makeModems(Clock& clock, const Profiles& profiles) {
  Modems modems;
  for (ComPort port : allComPorts()) {
    if (profiles[port]) modems[port] = std::make_unique<HayesModem>(clock, *profiles[port]);
  }
  return modems;
}

// The lines the serial port sees: the modems, null where there is none.
inline PortTable<SerialLine*> linesOf(const Modems& modems) {
  PortTable<SerialLine*> lines;
  for (ComPort port : allComPorts()) lines[port] = modems[port].get();
  return lines;
}

}  // namespace modemcheck
