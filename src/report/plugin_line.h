#pragma once

#include <string>

#include "cli/exit_status.h"
#include "report/run_outcome.h"

namespace modemcheck {

struct PluginResult {
  int status;
  std::string line;  // one line, ended by a line feed
};

// The one status line, with performance data, that monitoring systems read, for a run whose
// status (0..3) was decided.
std::string pluginLine(const RunOutcome& outcome, int status);
// The line with the status the run's outcome alone gives it.
PluginResult pluginResult(const RunOutcome& outcome);

// The line for a command line that could not be run.
PluginResult pluginUsageError(const std::string& message);

}  // namespace modemcheck
