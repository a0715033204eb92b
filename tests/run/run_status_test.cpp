// The exit status of every kind of run, mode by mode: the rows are README's table of exit
// statuses, with the order among them where two apply (a signal, then standard output, then a
// file not written, then what the run found) and a lost log counted as a file not written.

#include "run/run_status.h"

#include <gtest/gtest.h>

#include <string>

#include "cli/exit_status.h"
#include "trace/recording.h"

namespace modemcheck {
namespace {

enum class Found {
  passed,
  failed,
  notRun,
  noModem,
  noModemPortHeld,   // no modem answered; the one port given is held by another program
  passedBesideHeld,  // both tests passed on COM1; COM2, also given, is held
  noPortChosen,
  timedOut,
  signal,
  fatal,
  internal,
  outputFailed
};

RunOutcome outcomeOf(Found found) {
  RunOutcome outcome;
  outcome.setup.devices = {"/dev/ttyACM0", "", "", ""};
  auto tests = [&](bool carrier, bool dtr) {
    outcome.ending = RunEnding::finished;
    outcome.chosenPort = ComPort{1};
    outcome.chosenBaud = 9600;
    outcome.record.chosenPortOpened = true;
    outcome.record.carrierTest =
        CarrierTestRecord{.responseCode = 4, .carrierLost = true, .successful = carrier};
    outcome.record.dtrTest = DtrTestRecord{1, dtr};
  };
  switch (found) {
    case Found::passed:
      tests(true, true);
      break;
    case Found::failed:
      tests(true, false);
      break;
    case Found::notRun:
      tests(true, true);
      outcome.record.chosenPortOpened = false;
      break;
    case Found::noModem:
      outcome.ending = RunEnding::noModem;
      break;
    case Found::noModemPortHeld:
      outcome.ending = RunEnding::noModem;
      outcome.portUse[ComPort{1}].emplace().state = PortState::inUse;
      break;
    case Found::passedBesideHeld:
      tests(true, true);
      outcome.setup.devices[ComPort{2}] = "/dev/ttyUSB0";
      outcome.portUse[ComPort{2}].emplace().state = PortState::inUse;
      break;
    case Found::noPortChosen:
      outcome.ending = RunEnding::noPortChosen;
      break;
    case Found::timedOut:
      outcome.ending = RunEnding::timedOut;
      break;
    case Found::signal:
      outcome.ending = RunEnding::signal;
      outcome.signal = 15;
      break;
    case Found::fatal:
      outcome.ending = RunEnding::fatalError;
      break;
    case Found::internal:
      outcome.ending = RunEnding::internalError;
      break;
    case Found::outputFailed:
      outcome.ending = RunEnding::outputFailed;
      break;
  }
  return outcome;
}

enum class Fault { none, standardOutput, report, metrics, log, reportAndOutput, reportAtBound };

OutputFaults faultsOf(Fault fault) {
  OutputFaults faults;
  faults.standardOutput = fault == Fault::standardOutput || fault == Fault::reportAndOutput;
  faults.report =
      fault == Fault::report || fault == Fault::reportAndOutput || fault == Fault::reportAtBound;
  faults.boundReached = fault == Fault::reportAtBound;
  faults.metrics = fault == Fault::metrics;
  faults.log = fault == Fault::log;
  return faults;
}

struct StatusRow {
  RunMode mode;
  Found found;
  Fault fault;
  int status;
};

std::string modeName(RunMode mode) {
  return mode == RunMode::interactive ? "interactive" : mode == RunMode::batch ? "batch" : "check";
}

TEST(RunStatus, IsReadmesTableModeByMode) {
  using enum Found;
  const RunMode I = RunMode::interactive, B = RunMode::batch, C = RunMode::check;
  const StatusRow rows[] = {
      // Interactive: 0 whatever the tests found; the faults of its outputs, its own ends.
      {I, passed, Fault::none, kExitOk},
      {I, failed, Fault::none, kExitOk},
      {I, noModem, Fault::none, kExitOk},
      {I, noPortChosen, Fault::none, kExitOk},
      {I, outputFailed, Fault::none, kExitOutputFailed},
      {I, passed, Fault::standardOutput, kExitOutputFailed},
      {I, passed, Fault::report, kExitReportFailed},
      {I, passed, Fault::metrics, kExitReportFailed},
      {I, passed, Fault::log, kExitReportFailed},
      {I, passed, Fault::reportAndOutput, kExitOutputFailed},
      {I, internal, Fault::none, kExitInternal},
      {I, fatal, Fault::none, kExitFatal},
      {I, fatal, Fault::report, kExitReportFailed},
      {I, signal, Fault::none, signalStatus(15)},
      {I, signal, Fault::reportAndOutput, signalStatus(15)},
      // --batch: the verdict, unless an output says less was delivered.
      {B, passed, Fault::none, kBatchPassed},
      {B, failed, Fault::none, kBatchTestFailed},
      {B, noModem, Fault::none, kBatchNoModem},
      {B, noPortChosen, Fault::none, kBatchNoModem},
      {B, noModemPortHeld, Fault::none, kBatchNoModem},
      {B, passedBesideHeld, Fault::none, kBatchPassed},
      {B, passed, Fault::report, kBatchReportFailed},
      {B, failed, Fault::report, kBatchReportFailed},
      {B, failed, Fault::log, kBatchReportFailed},
      {B, passed, Fault::standardOutput, kBatchOutputFailed},
      {B, outputFailed, Fault::none, kBatchOutputFailed},
      {B, timedOut, Fault::standardOutput, kBatchOutputFailed},
      {B, timedOut, Fault::metrics, kBatchReportFailed},
      // A write given up at the bound: the run reached its --timeout.
      {B, passed, Fault::reportAtBound, kBatchTimedOut},
      {B, failed, Fault::reportAtBound, kBatchTimedOut},
      {C, passed, Fault::reportAtBound, kPluginUnknown},
      {B, notRun, Fault::none, kBatchTestNotRun},
      {B, timedOut, Fault::none, kBatchTimedOut},
      {B, internal, Fault::none, kBatchInternal},
      {B, fatal, Fault::none, kBatchFatal},
      {B, signal, Fault::none, signalStatus(15)},
      {B, signal, Fault::standardOutput, signalStatus(15)},
      // --check: a verdict, or UNKNOWN for anything that is not one, a lost output included. A
      // port held by another program is a check that could not run; with a modem tested, the
      // other ports given do not decide.
      {C, passed, Fault::none, kPluginOk},
      {C, failed, Fault::none, kPluginWarning},
      {C, noModem, Fault::none, kPluginCritical},
      {C, noModemPortHeld, Fault::none, kPluginUnknown},
      {C, passedBesideHeld, Fault::none, kPluginOk},
      {C, noPortChosen, Fault::none, kPluginCritical},
      {C, notRun, Fault::none, kPluginUnknown},
      {C, timedOut, Fault::none, kPluginUnknown},
      {C, signal, Fault::none, kPluginUnknown},
      {C, fatal, Fault::none, kPluginUnknown},
      {C, internal, Fault::none, kPluginUnknown},
      {C, passed, Fault::report, kPluginUnknown},
      {C, passed, Fault::metrics, kPluginUnknown},
      {C, passed, Fault::log, kPluginUnknown},
      {C, noModem, Fault::log, kPluginUnknown},
      {C, passed, Fault::standardOutput, kPluginUnknown},
  };
  for (const StatusRow& row : rows) {
    RunPlan plan;
    plan.mode = row.mode;
    EXPECT_EQ(decideExitStatus(plan, outcomeOf(row.found), faultsOf(row.fault)), row.status)
        << modeName(row.mode) << " run, ending " << static_cast<int>(row.found) << ", fault "
        << static_cast<int>(row.fault);
  }
}

// A replay exits with whether it agrees; its files state what the replayed run itself found, in
// the mode it was recorded in.
TEST(RunStatus, OfAReplayIsWhetherItAgreesAndItsFilesTellTheReplayedRun) {
  struct Row {
    RunMode recorded;
    Found found;
    Fault fault;
    bool agrees;
    int exit;
    int stated;
  };
  const Row rows[] = {
      {RunMode::interactive, Found::passed, Fault::none, true, kReplayAgrees, kExitOk},
      {RunMode::batch, Found::failed, Fault::none, true, kReplayAgrees, kBatchTestFailed},
      {RunMode::check, Found::noModem, Fault::none, false, kReplayDiffers, kPluginCritical},
      {RunMode::batch, Found::passed, Fault::report, true, kReplayReportFailed, kBatchReportFailed},
      {RunMode::batch, Found::passed, Fault::report, false, kReplayReportFailed,
       kBatchReportFailed},
      {RunMode::interactive, Found::passed, Fault::reportAndOutput, false, kReplayOutputFailed,
       kExitOutputFailed},
      {RunMode::check, Found::passed, Fault::log, true, kReplayReportFailed, kPluginUnknown},
  };
  const Recording recording;
  for (const Row& row : rows) {
    RunPlan plan;
    plan.mode = row.recorded;
    plan.replay = &recording;
    const RunOutcome outcome = outcomeOf(row.found);
    EXPECT_EQ(decideExitStatus(plan, outcome, faultsOf(row.fault), row.agrees), row.exit)
        << modeName(row.recorded);
    EXPECT_EQ(decideExitStatus(plan, outcome, faultsOf(row.fault)), row.stated)
        << modeName(row.recorded);
  }
}

}  // namespace
}  // namespace modemcheck
