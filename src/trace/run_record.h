#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/com_port.h"
#include "trace/trace_log.h"

namespace modemcheck {

// The version of the log's layout, written in its first line; a reader refuses other versions.
// Format 2 adds the run each line belongs to, so that runs sharing a file can be told apart;
// format 1 logs still read.
inline constexpr int kLogFormat = 2;
inline constexpr int kOldestLogFormat = 1;
// The word after a line's time that names its run: "run=" and hexadecimal digits.
inline constexpr std::string_view kRunTagPrefix = "run=";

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
