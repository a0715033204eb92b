#pragma once

#include <optional>
#include <string>

#include "serial/com_port.h"

namespace modemcheck {

// What the user asked for, checked: every option of the command line in its place.
struct CommandLine {
  // The device behind COM1..COM4; empty for a port left unmapped (once any port is named, the
  // ports not named are).
  PortTable<std::string> devices{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"};
  PortTable<bool> named{};  // the user gave the port its device with --comN
  bool verbose = false;     // explain the ports of the default mapping too
  bool simulate = false;
  // --simulate=LINE: what the simulated modem's telephone line does (dial-tone, no-line, busy,
  // blind: a modem that cannot hear the line); dial tone by default.
  std::string simulatedLine = "dial-tone";
  // Unattended: no keyboard, the port chosen by rule, exit statuses that tell the verdict.
  bool batch = false;
  bool check = false;                 // batch, with one monitoring-plugin line as the only output
  std::optional<int> port;            // the port a batch run tests, 1..4
  bool listDevices = false;           // --list: show the serial devices, open none, probe nothing
  bool listJson = false;              // --list=json: the same as one JSON document
  bool identify = false;              // --identify: ask the chosen modem who it is after the tests
  bool lineTest = false;              // --line-test: is there dial tone, asked at the end
  bool autoPorts = false;             // --ports=auto: COM ports not named go to the devices found
  std::optional<std::string> report;  // where the JSON report goes; "-" for standard output
  bool help = false;
  bool version = false;
  // --log: the file the run is recorded in; empty for none.
  std::string logPath;
  // --replay: the recorded run to play back instead of using any port; empty for none.
  std::string replayPath;
  // --timeout: the whole run ends within this many seconds; --check has a bound of its own
  // below the monitoring engines' limits.
  std::optional<double> timeout;
  // --answer-wait: the modem's answer wait (S7) for the carrier test, 1..255; 0 for its own.
  int answerWait = 0;
  // --metrics: where the outcome goes in the Prometheus text format; empty for nowhere.
  std::string metricsPath;
};

// The bound of a --check run given no --timeout: below the 60 s that Nagios, Icinga and NRPE
// give a check by default, so an engine left at its defaults gets an answer, never a kill.
inline constexpr double kCheckTimeout = 55.0;

}  // namespace modemcheck
