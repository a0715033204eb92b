#pragma once

// run/: how a run is put together. A CommandLine (what the user typed) becomes a RunPlan (what
// this run is); with RunServices (what it touches) a Session gives a RunResult (what it found),
// and every line said after the run is made from the plan and the result alone.

#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "report/run_outcome.h"

namespace modemcheck {

struct PortMapping;
struct Recording;

enum class RunMode {
  interactive,  // keys from the user, the screen on the terminal
  batch,        // --batch: no keys, the port chosen by rule, a status that tells the verdict
  check,        // --check: a batch run whose only output is one monitoring-plugin line
};

// Where a port's line comes from.
enum class PortSource {
  none,       // nothing is behind it
  device,     // a device (a local serial device, or rfc2217://)
  simulated,  // the built-in simulated modem; no device is opened
};

// Everything the plan says about one port.
struct PortPlan {
  PortSource source = PortSource::none;
  bool recorded = false;  // a replay: the recording serves it, whatever its source was
  std::string device;     // with PortSource::device
  MappedBy mappedBy = MappedBy::none;
  std::string mappingDetail;  // what the automatic choice said about it
  // The user asked for this port (by --comN, or --ports=auto filled it): its reason is said.
  bool named = false;
};

// A port with `device` behind it, named on the command line.
inline PortPlan namedDevicePort(std::string device) {
  PortPlan port;
  port.source = PortSource::device;
  port.device = std::move(device);
  port.mappedBy = MappedBy::option;
  port.named = true;
  return port;
}

// What one run is. For a replay, what the recorded run was, as far as it decides what the check
// does; the outputs (report, --verbose) are this run's own.
struct RunPlan {
  RunMode mode = RunMode::interactive;
  bool identify = false;          // ask the chosen modem who it is after the tests
  bool lineTest = false;          // test the telephone line for dial tone at the end
  bool verbose = false;           // explain every port that could not be used
  std::optional<int> port;        // the port a batch run tests, 1..4
  std::optional<double> timeout;  // the whole run ends within this many seconds
  int answerWait = 0;             // the modem's answer wait for the carrier test; 0: its own
  // What the simulated modem's telephone line does: "dial-tone", "no-line", "busy", "blind".
  std::string simulatedLine = "dial-tone";
  PortTable<PortPlan> ports;
  bool autoMapped = false;  // --ports=auto chose the devices of the ports not named
  // The automatic mapping in words, said after the run.
  std::vector<std::string> mappingLines;
  std::optional<std::string> report;   // where the JSON report goes; "-" for standard output
  std::string metricsPath;             // where the metrics go; empty for nowhere
  std::vector<std::string> arguments;  // the command line after the program's name, for the log
  std::string replayPath;              // the log played back; empty for a run on ports
  const Recording* replay = nullptr;   // its recorded run

  bool batch() const { return mode != RunMode::interactive; }
  bool check() const { return mode == RunMode::check; }
  bool replaying() const { return replay != nullptr; }
  // The simulated modem is behind one of the ports: there are no devices to explain.
  bool simulated() const;
  // The device behind each port, as the report names it: "(simulated)" for the simulated modem,
  // empty for nothing.
  PortTable<std::string> devices() const;
  // Standard output carries the plugin line or the report, and nothing else.
  bool stdoutTaken() const { return check() || report == "-"; }
};

// The plan of a run on ports. `autoMapping`: what --ports=auto found, when it was asked for.
RunPlan planRun(const CommandLine& line, std::vector<std::string> arguments,
                const std::optional<PortMapping>& autoMapping);
// The plan of a replay of `recording` (which must outlive the plan), taken from the recording.
RunPlan planReplay(const CommandLine& line, std::vector<std::string> arguments,
                   const Recording& recording);

// What the report says the run was set up with; it starts now.
RunSetup runSetup(const RunPlan& plan);

}  // namespace modemcheck
