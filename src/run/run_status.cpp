/*
 * Maps a run's plan, outcome and output faults to one exit status through ordered tests, where the
 * first match returns. A replay with a known agreement has its own short sequence; other calls go
 * by the plan's mode. No state is kept, so Session can ask with no faults.
 */
#include "run/run_status.h"

#include "cli/exit_status.h"
#include "report/batch_status.h"

namespace modemcheck {
namespace {

int interactiveStatus(const RunOutcome& outcome) {
  switch (outcome.ending) {
    case RunEnding::signal:
      return signalStatus(outcome.signal);
    case RunEnding::fatalError:
      return kExitFatal;
    case RunEnding::internalError:
      return kExitInternal;
    case RunEnding::outputFailed:
      return kExitOutputFailed;
    case RunEnding::timedOut:  // only unattended runs have a bound
    case RunEnding::finished:
    case RunEnding::noModem:
    case RunEnding::noPortChosen:
    case RunEnding::inputEnded:
      break;
  }
  return kExitOk;
}

int recordedRunStatus(const RunPlan& plan, const RunOutcome& outcome, const OutputFaults& faults) {
  // Tested before the signal, so a --check run ended by one never returns 128 + N.
  if (plan.check()) return faults.any() ? kPluginUnknown : checkStatus(outcome);
  const bool batch = plan.batch();
  if (outcome.ending == RunEnding::signal) return signalStatus(outcome.signal);
  if (faults.standardOutput || outcome.ending == RunEnding::outputFailed)
    return batch ? kBatchOutputFailed : kExitOutputFailed;
  // Must precede the file test: in batch, report and boundReached both set give 7, not 4.
  if (batch && faults.boundReached) return kBatchTimedOut;
  if (faults.anyFile()) return batch ? kBatchReportFailed : kExitReportFailed;
  return batch ? batchStatus(outcome) : interactiveStatus(outcome);
}

}  // namespace

int decideExitStatus(const RunPlan& plan, const RunOutcome& outcome, const OutputFaults& faults,
                     std::optional<bool> replayAgrees) {
  if (!plan.replaying() || !replayAgrees) return recordedRunStatus(plan, outcome, faults);
  // The recorded ending matters here only if output failed: a replayed signal ending that agrees
  // still gives 0.
  if (faults.standardOutput || outcome.ending == RunEnding::outputFailed)
    return kReplayOutputFailed;
  if (faults.anyFile()) return kReplayReportFailed;
  return *replayAgrees ? kReplayAgrees : kReplayDiffers;
}

}  // namespace modemcheck
