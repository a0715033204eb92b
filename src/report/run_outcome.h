#pragma once

// report/: what is written about a run once it is over. Every writer (the exit status of an
// unattended run and each kind of report) reads one outcome record (this file), gathered from the
// check's state when the run has ended. May include app/ (to read the check's state) and the
// folders below it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/check_record.h"
#include "app/modem_check.h"
#include "process/run_end.h"
#include "serial/com_port.h"
#include "serial/port_outcome.h"
#include "serial/serial_port.h"

namespace modemcheck {

// How the run came to its end.
enum class RunEnding {
  finished,       // both tests ran
  noModem,        // no modem answered: the no-modem end
  noPortChosen,   // the port question named no port with a modem
  inputEnded,     // standard input ended while a key was awaited
  fatalError,     // reportFatalError
  signal,         // a termination signal
  timedOut,       // --timeout was reached
  outputFailed,   // standard output could not be written (a full disk, a closed descriptor)
  internalError,  // a fault of the program itself
};

// Where a run was when its --timeout was reached: the step, the port it was on and the speed of
// a probe pass.
struct TimeoutPlace {
  std::string step;  // "probe", "carrier-detect test", "DTR test", "identification", "end"
  std::optional<ComPort> port;
  std::int32_t baud = 0;  // in the probe
};

// How a port got its device.
enum class MappedBy {
  unknown,    // not known (a run put together by hand)
  option,     // --comN
  automatic,  // --ports=auto
  byDefault,  // this machine's COM ports
  simulated,  // the simulated modem
  none,       // nothing is behind it
};
// The report's word for it ("option", "auto", "default", "simulated", "none"); empty for unknown.
const char* mappedByWord(MappedBy mappedBy);

// What the run was set up with, known before the check starts.
struct RunSetup {
  std::string toolVersion;
  std::string startedAt;           // ISO 8601 with the local offset
  double startedEpoch = 0;         // the same moment in seconds since 1970
  double startedMonotonic = 0;     // and on the steady clock, for the run's duration
  PortTable<std::string> devices;  // the device behind COM1..COM4; "" where there is none
  bool batch = false;
  std::optional<int> port;  // the port given to test, 1..4
  // How each port got its device, and what the automatic choice said about it, if anything.
  PortTable<MappedBy> mappedBy{};
  PortTable<std::string> mappingDetail;
  std::optional<double> timeout;  // --timeout, in seconds
  std::optional<int> answerWait;  // --answer-wait, in seconds
};

// How the run ended, as main saw it.
struct RunEndSeen {
  RunEnding ending = RunEnding::finished;
  int status = 0;  // the status the run ended with, before any batch mapping
  int signal = 0;
  int fatalCode = 0;
};

// Everything known about one run at its end: one record that every writer reads.
struct RunOutcome {
  RunSetup setup;
  RunEnding ending = RunEnding::finished;
  int signal = 0;                          // with RunEnding::signal
  int fatalCode = 0;                       // with RunEnding::fatalError
  std::optional<TimeoutPlace> timedOutIn;  // with RunEnding::timedOut

  std::array<std::array<std::int16_t, 5>, 5> okTable{};
  std::array<std::int16_t, 10> bestBaud{};
  std::int16_t modemPortCount = 0;
  std::optional<ComPort> chosenPort;  // the port the tests ran on, once one was chosen
  std::int32_t chosenBaud = 0;
  std::array<std::string, 11> resultWords;
  CheckRecord record;
  bool lineTestAsked = false;  // --line-test: the line test is one of the run's tests
  // What became of COM1..COM4: opened, or why not; empty for a port never tried.
  PortTable<std::optional<PortOutcome>> portUse;

  int exitStatus = 0;  // what the process returns

  // When the run ended and how long it took, once it has ended.
  struct Ended {
    std::string at;  // ISO 8601 with the local offset
    double epoch = 0;
    double seconds = 0;  // from the start
  };
  std::optional<Ended> ended;

  // The run went through every step it was going to take: both tests, or the no-modem end.
  bool complete() const { return ending == RunEnding::finished || ending == RunEnding::noModem; }
  // Each test's verdict: passed or failed; empty when the test did not run or ended with no
  // verdict (the port to test could not be opened, the modem refused the result settings).
  std::optional<bool> carrierPassed() const;
  std::optional<bool> dtrPassed() const;
  // The line test's, when it was asked: passed (dial tone, or busy), failed (no dial tone), or
  // empty when it did not run or the modem could not tell.
  std::optional<bool> linePassed() const;
  // Why the tests that have no verdict have none; empty when both have one.
  std::string notRunReason() const;
  // Every test of the run passed (the two tests, and the line test when it was asked), or one
  // failed.
  bool bothTestsPassed() const;
  bool anyTestFailed() const;
  // The result word of a ResponseCode, or nothing for 0.
  std::optional<std::string> resultWord(std::int16_t responseCode) const;
  // Seconds the sixteen probe passes took, when they all ran.
  std::optional<double> probeSeconds() const;
  // Port and speed combinations that answered.
  int answeredCount() const;
};

// The record of a run: its setup, the check's state as it was left, what became of each port,
// and how it ended.
RunOutcome collectOutcome(const RunSetup& setup, const ModemCheck& check, const SerialPort& port,
                          const RunEndSeen& end);

// Stamps the outcome with the run's end, `now` on the calendar, after `seconds` of the run.
void markEnded(RunOutcome& outcome, const timespec& now, double seconds);

// Where the check is, said as the place a timeout found it.
TimeoutPlace placeOfCheck(const ModemCheck& check);
// The place in words: "the probe of COM2 at 1200 baud", "the DTR test of COM1".
std::string placeText(const TimeoutPlace& place, const PortTable<std::string>& devices = {});

// How a run that threw RunEnd with `status` ended, judged from how far the check came.
RunEnding endingOfRunEnd(const ModemCheck& check, int status);
// The same, with the status and the signal that ended it.
RunEndSeen endOfRun(const ModemCheck& check, const RunEnd& end);

}  // namespace modemcheck
