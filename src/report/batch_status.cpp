#include "report/batch_status.h"

#include <algorithm>

#include "report/port_finding.h"

namespace modemcheck {
namespace {

// The status of a run that tested no modem: the port asked for with --port decides; without
// one, every port given does, and a port the check could not look at makes it UNKNOWN, since
// the modem may be the one behind it. Only where every port was looked at is no modem CRITICAL.
int untestedStatus(const RunOutcome& outcome) {
  if (outcome.setup.port) {
    if (auto asked = ComPort::fromNumber(*outcome.setup.port))
      return findingStatus(portFinding(outcome, *asked));
  }
  int status = kPluginCritical;
  for (ComPort port : allComPorts()) {
    const PortFinding finding = portFinding(outcome, port);
    if (finding != PortFinding::notGiven) status = std::max(status, findingStatus(finding));
  }
  return status;
}

}  // namespace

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
      return untestedStatus(outcome);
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
