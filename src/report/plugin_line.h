#pragma once

#include <string>

#include "report/run_outcome.h"

namespace modemcheck {

// The statuses of a monitoring plugin.
inline constexpr int kPluginOk = 0;
inline constexpr int kPluginWarning = 1;   // a modem answers, a test failed
inline constexpr int kPluginCritical = 2;  // no modem answers
inline constexpr int kPluginUnknown = 3;   // a wrong command line, a fatal error, a signal

struct PluginResult {
  int status;
  std::string line;  // one line, ended by a line feed
};

// The one status line, with performance data, that monitoring systems read.
PluginResult pluginResult(const RunOutcome& outcome);

// The line for a command line that could not be run.
PluginResult pluginUsageError(const std::string& message);

}  // namespace modemcheck
