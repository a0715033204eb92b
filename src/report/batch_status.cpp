/*
 * Maps how a run ended to its exit status; a failed test outranks one that did not run, and a
 * fatal error ends up at kBatchFatal after the switch.
 */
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
      // SIGTERM, 15, gives 143, as shells report it.
      return 128 + outcome.signal;
    case RunEnding::timedOut:
      return kBatchTimedOut;
    case RunEnding::internalError:
      return kBatchInternal;
    case RunEnding::fatalError:
      break;
  }
  return kBatchFatal;
}

}  // namespace modemcheck
