#include "run/run_finish.h"

#include <unistd.h>

#include <algorithm>

#include "clock/real_clock.h"
#include "console/terminal/write_all.h"
#include "report/json_report.h"
#include "report/metrics_text.h"
#include "report/plugin_line.h"
#include "run/after_run.h"

namespace modemcheck {
namespace {

// Writes `file` with what `text` makes of the outcome, unless it failed before; true when it
// failed now.
template <typename Text>
bool writeOutput(std::optional<ReportFile>& file, bool& failed, const RunOutcome& outcome,
                 Text text, double deadline, std::vector<std::string>& failures) {
  if (!file || failed) return false;
  if (auto why = file->write(text(outcome), deadline)) {
    failures.push_back(*why);
    failed = true;
    return true;
  }
  return false;
}

// Makes `file` visible, unless it failed before; true when it failed now.
bool commitOutput(std::optional<ReportFile>& file, bool& failed,
                  std::vector<std::string>& failures) {
  if (!file || failed) return false;
  if (auto why = file->commit()) {
    failures.push_back(*why);
    failed = true;
    return true;
  }
  return false;
}

std::string logLostLine(const FileLogSink::Loss& loss) {
  if (loss.fromLine == 0) return "the log lacks its end: " + loss.why;
  return "the log lacks everything from its line " + std::to_string(loss.fromLine) +
         " on: " + loss.why;
}

// What a --check says in its output that other runs say on standard error after the run.
PluginDetail pluginDetail(const RunPlan& plan, const RunResult& result) {
  PluginDetail detail;
  detail.everyPort = plan.verbose;
  if (plan.autoMapped) detail.notes = plan.mappingLines;
  if (!result.internalError.empty())
    detail.notes.push_back("internal error: " + result.internalError);
  return detail;
}

// The moment by which the run's own writes are done or given up: the end of its --timeout, less a
// little for the words that follow them. A replay's bound is on virtual time: its writes have
// none.
double outputDeadline(const PreparedRun& run) {
  if (!run.plan.timeout || run.plan.replaying()) return kNoDeadline;
  const double reserve = std::min(1.0, *run.plan.timeout / 10);
  return run.setup.startedMonotonic + *run.plan.timeout - reserve / 4;
}

}  // namespace

RunFinish finishRun(PreparedRun& run, Session& session, RunResult& result) {
  const RunPlan& plan = run.plan;
  RunOutcome& outcome = result.outcome;
  markEnded(outcome, RealClock::calendarNow(), result.runSeconds);
  RunFinish finish;
  OutputFaults& faults = finish.faults;
  faults.standardOutput = result.outputError != 0;
  const double deadline = outputDeadline(run);
  // A file that fails once the bound has passed was given up at it: the run timed out.
  auto noteBound = [&] {
    if (deadline < kNoDeadline && RealClock().monotonicNow() >= deadline)
      faults.boundReached = true;
  };
  auto noteLog = [&] {
    if (run.log && run.log->loss() && !faults.log) {
      faults.log = true;
      finish.failures.push_back(logLostLine(*run.log->loss()));
      noteBound();
    }
  };
  noteLog();
  // Every file states one status. A file that cannot be written changes it (and the files
  // already written are written again); each pass adds a fault, so this ends.
  bool endRecorded = false;
  for (;;) {
    finish.stated = decideExitStatus(plan, outcome, faults);
    outcome.exitStatus = finish.stated;
    if (writeOutput(run.report, faults.report, outcome, reportText, deadline, finish.failures))
      noteBound();
    if (writeOutput(run.metrics, faults.metrics, outcome, metricsText, deadline, finish.failures))
      noteBound();
    if (decideExitStatus(plan, outcome, faults) != finish.stated) continue;
    if (!endRecorded) {
      session.recordEnd(finish.stated, result);
      endRecorded = true;
      // The log is whole once its writer has written the end record.
      if (run.log) run.log->finish(deadline);
      noteLog();
      if (decideExitStatus(plan, outcome, faults) != finish.stated) continue;
    }
    break;
  }
  if (commitOutput(run.report, faults.report, finish.failures)) noteBound();
  if (commitOutput(run.metrics, faults.metrics, finish.failures)) noteBound();
  std::optional<bool> agrees;
  if (run.recording) {
    finish.replayDifference = replayDifference(*run.recording, run.replayRecord.text());
    agrees = !finish.replayDifference;
  }
  finish.exit = decideExitStatus(plan, outcome, faults, agrees);
  if (plan.check()) {
    // A monitoring engine that reads nothing must not take the status for a verdict; what went
    // wrong is the line itself. The line tells the run's own status; a replay's exit tells
    // whether it agrees.
    const std::string line = faults.anyFile()
                                 ? pluginUsageError(finish.failures.front()).line
                                 : pluginLine(outcome, decideExitStatus(plan, outcome, faults),
                                              pluginDetail(plan, result));
    if (const int error = writeAll(STDOUT_FILENO, line); error != 0) {
      result.outputError = error;
      faults.standardOutput = true;
      finish.exit = decideExitStatus(plan, outcome, faults, agrees);
    }
  }
  return finish;
}

}  // namespace modemcheck
