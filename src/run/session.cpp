#include "run/session.h"

#include <cstdio>
#include <exception>

#include "cli/exit_status.h"
#include "console/terminal/plain_output.h"
#include "run/run_status.h"
#include "trace/log_vocabulary.h"
#include "trace/quoted_text.h"
#include "trace/recording.h"

namespace modemcheck {
namespace {

// How long the hang-up of the way out waits beyond the time its bytes need on the line.
constexpr double kHangUpGuard = 0.05;

RunDescription describeRun(const RunPlan& plan, const RunServices& services) {
  RunDescription run;
  run.version = MODEMCHECK_VERSION;
  run.arguments = plan.arguments;
  run.width = services.screenWidth;
  run.height = services.screenHeight;
  run.plainOutput = services.plainOutput;
  run.keysStream = services.keys.isStream();
  for (ComPort i : allComPorts()) {
    const PortPlan& port = plan.ports[i];
    if (port.source == PortSource::device) run.ports[i] = port.device;
    if (port.source == PortSource::simulated) run.simulatedPort = i;
  }
  return run;
}

// Null when there are no sinks; the session tests the pointer before each use and otherwise works
// on the services directly.
std::unique_ptr<RunRecorder> recorderFor(const RunPlan& plan, RunServices& services) {
  if (services.sinks.empty()) return nullptr;
  return std::make_unique<RunRecorder>(services.clock, services.sinks, describeRun(plan, services));
}

PortTable<SerialLine*> recordedLines(RunRecorder* recorder, const PortTable<SerialLine*>& lines) {
  return recorder != nullptr ? recorder->lines(lines) : lines;
}

}  // namespace

Session::Session(const RunPlan& plan, RunServices& services, RunSetup setup)
    : plan_(plan),
      services_(services),
      setup_(std::move(setup)),
      recorder_(recorderFor(plan, services)),
      lines_(recordedLines(recorder_.get(), services.lines)),
      keys_(recorder_ ? recorder_->keys(services.keys) : services.keys),
      clock_(recorder_ ? recorder_->clock() : services.clock),
      started_(clock_.monotonicNow()),
      console_(clock_, keys_),
      port_(clock_, lines_),
      automatic_(plan.port),
      check_(services.screen, console_, port_,
             plan.batch() ? static_cast<PortChoice&>(automatic_) : keyed_) {
  if (recorder_) services.screen.setObserver(&recorder_->screen());
  check_.AskIdentity = plan.identify;
  check_.TestLine = plan.lineTest;
  check_.Unattended = plan.batch();
  check_.AnswerWait = static_cast<std::int16_t>(plan.answerWait);
  if (plan.timeout) check_.RunBoundAt = started_ + *plan.timeout;
}

void Session::hangUpLine() {
  // The run ends while the line test holds the line: ATH0 first, for a modem that ignores DTR,
  // and time for its bytes to leave before DTR drops and the close drops what is unsent. A
  // device that went away gets nothing.
  const std::optional<ComPort> port = ComPort::fromNumber(check_.ChosenPort);
  if (!port) return;
  const std::optional<PortOutcome> outcome = port_.portOutcome(*port);
  if (outcome && outcome->state == PortState::vanished) return;
  constexpr std::string_view kHangUp = "ATH0\r";
  port_.serialPutText(kHangUp);
  check_.LineOffHook = false;
  const double baud = check_.CurrentBaud > 0 ? check_.CurrentBaud : 300.0;
  clock_.waitOnTheWayOut(clock_.monotonicNow() + static_cast<double>(kHangUp.size()) * 10.0 / baud +
                         kHangUpGuard);
}

RunResult Session::run() {
  RunResult result = runCheck();
  recordEnd(result.outcome.exitStatus, result);
  return result;
}

RunResult Session::runCheck() {
  RunResult result;
  RunEndSeen end;
  try {
    check_.runModemCheck();
  } catch (const RunEnd& runEnd) {
    end = endOfRun(check_, runEnd);
  } catch (const FatalError& error) {
    if (recorder_) {
      char record[64];
      std::snprintf(record, sizeof record, "code=%d address=%04X:%04X", error.code,
                    error.address >> 16, error.address & 0xffffu);
      recorder_->note(recordLine(RunRecordKind::fatal, record));
    }
    if (services_.showFatalError) services_.showFatalError(error, console_);
    end = {.ending = RunEnding::fatalError, .status = kExitFatal, .fatalCode = error.code};
  } catch (const OutputFailed& failure) {
    result.outputError = failure.error;
    end = {.ending = RunEnding::outputFailed, .status = kExitOutputFailed};
  } catch (const std::exception& error) {
    result.internalError = error.what();
    if (recorder_)
      recorder_->note(recordLine(RunRecordKind::internalError, quoteBytes(result.internalError)));
    end = {.ending = RunEnding::internalError, .status = kExitInternal};
  }
  result.outcome = collectOutcome(setup_, check_, port_, end);
  // The port closes (and says so in the log) before the run's end is recorded, as it would on
  // leaving the run.
  if (port_.lastOpenSucceeded()) {
    try {
      if (check_.LineOffHook) hangUpLine();
    } catch (...) {
      // DTR drops all the same.
    }
    try {
      port_.serialSetDtr(0);
      port_.serialClose();
    } catch (...) {
      // Ending the run anyway; the line's own destructor releases the device.
    }
  }
  result.runSeconds = clock_.monotonicNow() - started_;
  result.outcome.exitStatus = decideExitStatus(plan_, result.outcome, OutputFaults{});
  noteLogFailure(result);
  return result;
}

void Session::recordEnd(int status, RunResult& result) {
  if (!recorder_) return;
  recorder_->finish(status);
  noteLogFailure(result);
}

void Session::noteLogFailure(RunResult& result) const {
  if (!recorder_ || recorder_->log().failure() == 0) return;
  result.logLostFromLine = recorder_->log().failedAtLine();
  result.logFailure = recorder_->log().failure();
}

}  // namespace modemcheck
