#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/com_port.h"
#include "trace/log_format.h"
#include "trace/trace_log.h"

namespace modemcheck {

// What a run is, told once at the start of its log.
struct RunDescription {
  std::string version;
  std::vector<std::string> arguments;  // the command line after the program's name
  int width = 80;                      // the screen the run printed for
  int height = 25;
  bool plainOutput = false;  // printed as plain lines (standard output was not a terminal)
  bool keysStream = false;   // keys read byte by byte from input that is not a terminal
  // The device path behind COM1..COM4; empty for nothing, or for the simulated modem's port.
  PortTable<std::string> ports;
  std::optional<ComPort> simulatedPort;  // the port with the built-in simulated modem behind it
};

// The first records of a run's log: start, options, clock, screen, keys and the four ports.
void recordRunStart(TraceLog& log, const RunDescription& run);

// The last record: how the run ended.
void recordRunEnd(TraceLog& log, int status);

}  // namespace modemcheck
