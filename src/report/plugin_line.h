#pragma once

#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "report/run_outcome.h"

namespace modemcheck {

struct PluginResult {
  int status;
  std::string line;  // the plugin's output, each line ended by a line feed
};

// What the plugin's output says beyond the ports given.
struct PluginDetail {
  bool everyPort = false;          // --verbose: a line for the ports not given as well
  std::vector<std::string> notes;  // what the run would otherwise say on standard error
};

// What monitoring systems read of a run whose status (0..3) was decided: the status line with
// the performance data, then (the engines' long output) a line for each port given, with what
// became of it, and the notes. The text holds no '|' and no ';'.
std::string pluginLine(const RunOutcome& outcome, int status, const PluginDetail& detail = {});
// The line with the status the run's outcome alone gives it.
PluginResult pluginResult(const RunOutcome& outcome);

// The line for a command line that could not be run.
PluginResult pluginUsageError(const std::string& message);

}  // namespace modemcheck
