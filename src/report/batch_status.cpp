#include "report/batch_status.h"

namespace modemcheck {

int batchStatus(const RunOutcome& outcome) {
  switch (outcome.ending) {
    case RunEnding::finished:
      if (outcome.anyTestFailed()) return kBatchTestFailed;
      return outcome.bothTestsPassed() ? kBatchPassed : kBatchTestNotRun;
    case RunEnding::noModem:
    case RunEnding::noPortChosen:
    case RunEnding::inputEnded:
      return kBatchNoModem;
    case RunEnding::signal:
      return 128 + outcome.signal;
    case RunEnding::timedOut:
      return kBatchTimedOut;
    case RunEnding::outputFailed:
      return kBatchOutputFailed;
    case RunEnding::internalError:
      return kBatchInternal;
    case RunEnding::fatalError:
      break;
  }
  return kBatchFatal;
}

int checkStatus(const RunOutcome& outcome) {
  switch (outcome.ending) {
    case RunEnding::finished:
      // A modem that failed a test is a finding; a test that could not run says nothing.
      if (outcome.anyTestFailed()) return kPluginWarning;
      return outcome.bothTestsPassed() ? kPluginOk : kPluginUnknown;
    case RunEnding::noModem:
    case RunEnding::noPortChosen:
    case RunEnding::inputEnded:
      return kPluginCritical;
    case RunEnding::fatalError:
    case RunEnding::signal:
    case RunEnding::timedOut:
    case RunEnding::outputFailed:
    case RunEnding::internalError:
      break;
  }
  return kPluginUnknown;
}

}  // namespace modemcheck
