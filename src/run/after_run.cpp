#include "run/after_run.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli/exit_status.h"
#include "clock/real_clock.h"
#include "console/terminal/write_all.h"
#include "report/batch_status.h"
#include "report/json_report.h"
#include "report/metrics_text.h"
#include "report/plugin_line.h"
#include "report/report_file.h"
#include "trace/log_reader.h"
#include "trace/replay_comparison.h"

namespace modemcheck {

ReportFile metricsFile(const std::string& path) {
  return ReportFile(path, 0644, "the metrics file");
}

int writeRunResults(const RunPlan& plan, RunResult& result) {
  RunOutcome& outcome = result.outcome;
  markEnded(outcome, RealClock::calendarNow(), result.runSeconds);
  std::optional<PluginResult> plugin;
  if (plan.batch()) outcome.exitStatus = batchStatus(outcome);
  if (plan.check()) {
    plugin = pluginResult(outcome);
    outcome.exitStatus = plugin->status;
  }
  // A report or metrics file asked for and lost is a fault of the run, with its own status; a
  // signal's status stays.
  auto lost = [&](const std::optional<std::string>& failed) {
    if (!failed) return;
    std::fprintf(stderr, "modemcheck: %s\n", failed->c_str());
    if (plugin) *plugin = pluginUsageError(*failed);
    result.outputFileLost = true;
  };
  if (plan.report) lost(ReportFile(*plan.report).write(reportText(outcome)));
  if (!plan.metricsPath.empty()) lost(metricsFile(plan.metricsPath).write(metricsText(outcome)));
  if (plugin) {
    // A monitoring engine that reads nothing must not take the status for a verdict.
    if (const int error = writeAll(STDOUT_FILENO, plugin->line); error != 0) {
      result.outputError = error;
      return kPluginUnknown;
    }
    return plugin->status;
  }
  if (outcome.ending == RunEnding::signal) return outcome.exitStatus;
  // As other tools end on a write error.
  if (result.outputError != 0) return plan.batch() ? kBatchOutputFailed : kExitOutputFailed;
  if (result.outputFileLost) return plan.batch() ? kBatchReportFailed : kExitReportFailed;
  return outcome.exitStatus;
}

std::vector<std::string> afterRunLines(const RunPlan& plan, RunResult result, int status) {
  std::vector<std::string> lines;
  if (plan.autoMapped) {
    lines.insert(lines.end(), plan.mappingLines.begin(), plan.mappingLines.end());
    for (std::optional<PortOutcome>& outcome : result.ports.outcomes) {
      if (outcome && outcome->state == PortState::notMapped && outcome->detail.empty())
        outcome->detail = "--ports=auto found no device for it";
    }
  }
  // The simulated run has no devices to explain, and a run whose reader has gone (a closed
  // pipe) ends quietly.
  if (!plan.simulate && status != signalStatus(SIGPIPE)) {
    for (std::string& line : portReasonLines(result.ports, plan.verbose))
      lines.push_back(std::move(line));
  }
  if (!result.internalError.empty()) lines.push_back("internal error: " + result.internalError);
  if (result.outputError != 0)
    lines.push_back(std::string("write error: ") + std::strerror(result.outputError));
  return lines;
}

std::optional<std::string> replayDifference(const Recording& recording,
                                            const std::string& replayRecord) {
  auto replayed = readLog(replayRecord);
  if (auto* run = std::get_if<Recording>(&replayed)) return firstDifference(recording, *run);
  return "the replay's own record does not read back: line " +
         std::to_string(std::get<LogError>(replayed).line) + ": " +
         std::get<LogError>(replayed).message;
}

}  // namespace modemcheck
