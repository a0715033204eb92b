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
  markEnded(outcome, RealClock::calendarNow(), RealClock().monotonicNow());
  std::optional<PluginResult> plugin;
  if (plan.batch()) outcome.exitStatus = batchStatus(outcome);
  if (plan.check()) {
    plugin = pluginResult(outcome);
    outcome.exitStatus = plugin->status;
  }
  if (plan.report) {
    if (auto failed = ReportFile(*plan.report).write(reportText(outcome))) {
      std::fprintf(stderr, "modemcheck: %s\n", failed->c_str());
      if (plugin) {
        *plugin = pluginUsageError(*failed);
      } else if (outcome.ending != RunEnding::signal) {
        // A report asked for and lost is a fault of the run; a signal's status stays.
        outcome.exitStatus = kBatchFatal;
      }
    }
  }
  if (!plan.metricsPath.empty()) {
    if (auto failed = metricsFile(plan.metricsPath).write(metricsText(outcome))) {
      std::fprintf(stderr, "modemcheck: %s\n", failed->c_str());
      if (plugin) {
        *plugin = pluginUsageError(*failed);
      } else if (outcome.ending != RunEnding::signal) {
        outcome.exitStatus = kBatchFatal;
      }
    }
  }
  int status = outcome.exitStatus;
  if (plugin) {
    writeAll(STDOUT_FILENO, plugin->line);
    status = plugin->status;
  }
  // As other tools end on a write error.
  return result.outputError != 0 ? kExitOutputFailed : status;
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
