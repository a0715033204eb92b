/*
 * Produces what is said once a run is over: the closing messages, and the verdict on a replay. The
 * messages come in a fixed order, with the mapping first, then the ports, then an internal error
 * and a write error. Both functions only return text and leave the printing to the caller.
 */
#include "run/after_run.h"

#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli/exit_status.h"
#include "trace/log_reader.h"
#include "trace/replay_comparison.h"

namespace modemcheck {

// The result is taken by value, so the details filled in below change this copy and not the
// caller's record.
std::vector<std::string> afterRunLines(const RunPlan& plan, RunResult result, int status) {
  std::vector<std::string> lines;
  PortTable<std::optional<PortOutcome>>& portUse = result.outcome.portUse;
  PortTable<bool> named{};
  for (ComPort i : allComPorts()) named[i] = plan.ports[i].named;
  if (plan.autoMapped) {
    lines.insert(lines.end(), plan.mappingLines.begin(), plan.mappingLines.end());
    // This must run before portReasonLines() reads the outcomes. A detail that is already there is
    // kept.
    for (std::optional<PortOutcome>& outcome : portUse) {
      if (outcome && outcome->state == PortState::notMapped && outcome->detail.empty())
        outcome->detail = "--ports=auto found no device for it";
    }
  }
  // The simulated run has no devices to explain, and a run whose reader has gone (a closed
  // pipe) ends quietly.
  if (!plan.simulated() && status != signalStatus(SIGPIPE)) {
    for (std::string& line : portReasonLines(portUse, named, plan.verbose))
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
  // A record that cannot be read back is returned as a difference, so the caller cannot mistake it
  // for a matching replay.
  return "the replay's own record does not read back: line " +
         std::to_string(std::get<LogError>(replayed).line) + ": " +
         std::get<LogError>(replayed).message;
}

}  // namespace modemcheck
