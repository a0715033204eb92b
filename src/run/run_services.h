#pragma once

#include <functional>
#include <vector>

#include "clock/clock.h"
#include "console/input_clock.h"
#include "console/keys/key_source.h"
#include "console/model/fatal_error.h"
#include "console/screen.h"
#include "serial/com_port.h"
#include "serial/serial_line.h"
#include "trace/trace_log.h"

namespace modemcheck {

// What a run touches: the clock it waits on, the lines behind COM1..COM4 (null for nothing),
// the keys, the screen, and where it is recorded. The program builds them for the machine, the
// simulated modem or a replay (program_services.h); tests, the benchmark and the fuzzers give
// their own lines and keys.
struct RunServices {
  Clock& clock;
  PortTable<SerialLine*> lines;
  KeySource& keys;
  Screen& screen;
  int screenWidth = 80;  // the screen the run prints for, as the log records it
  int screenHeight = 25;
  bool plainOutput = false;       // the screen is also printed as plain lines on standard output
  std::vector<LogSink*> sinks{};  // where the run is recorded; none for a run not recorded
  // Shows a fatal error to the user once the check has stopped; none: it is only recorded.
  std::function<void(const FatalError&, InputClock&)> showFatalError{};
};

}  // namespace modemcheck
