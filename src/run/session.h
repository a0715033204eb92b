#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/modem_check.h"
#include "app/port_choice.h"
#include "report/run_outcome.h"
#include "run/run_plan.h"
#include "run/run_services.h"
#include "serial/port_reasons.h"
#include "serial/serial_port.h"
#include "trace/run_recorder.h"

namespace modemcheck {

// What a run found, with what ended it besides its outcome, for the lines said after it.
struct RunResult {
  RunOutcome outcome;
  std::string internalError;    // a fault of the program, said on standard error
  int outputError = 0;          // errno of a failed write to standard output
  bool outputFileLost = false;  // the report or the metrics file could not be written
  // The log lost its end: from which of its lines, and why (errno).
  long logLostFromLine = 0;
  int logFailure = 0;
  // How long the run took on its own clock: for a replay, as long as the recorded run.
  double runSeconds = 0;
};

// One run of the check from its plan and its services: the port, the port choice of the plan's
// mode, the check, and the recorder when the run is recorded.
class Session {
 public:
  Session(const RunPlan& plan, RunServices& services, RunSetup setup);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The check, for a test that looks at its state or runs one of its steps alone.
  ModemCheck& check() { return check_; }
  SerialPort& port() { return port_; }
  Clock& clock() { return clock_; }
  InputClock& console() { return console_; }

  // Runs the check to its end: the one place that catches the ends of a run. The port is closed
  // (and the log says so) before it returns. The outcome's status is the one the run's end alone
  // gives it (run/run_status.h).
  RunResult runCheck();
  // The same, with the log's end record: for a run that has no outputs of its own.
  RunResult run();
  // The log's end record with the run's `status`; what the log lost is noted in `result`.
  void recordEnd(int status, RunResult& result);

 private:
  void noteLogFailure(RunResult& result) const;
  void hangUpLine();

  const RunPlan& plan_;
  RunServices& services_;
  RunSetup setup_;
  std::unique_ptr<RunRecorder> recorder_;
  PortTable<SerialLine*> lines_;
  KeySource& keys_;
  Clock& clock_;
  double started_;
  InputClock console_;
  SerialPort port_;
  KeyedPortChoice keyed_;
  AutomaticPortChoice automatic_;
  ModemCheck check_;
};

}  // namespace modemcheck
