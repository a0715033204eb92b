/*
 * Gathers the check's state into one RunOutcome once a run is over, and answers questions about
 * that record. For a run that was broken off, endOfRun works out the ending, collectOutcome stores
 * it beside the check's tables and records, and markEnded adds the closing time as a separate
 * step. A test's verdict is passed, failed or empty, and the summaries count an empty one as
 * neither.
 */
#include "report/run_outcome.h"

#include <algorithm>
#include <cstdio>

#include "report/iso_time.h"

namespace modemcheck {

std::optional<bool> RunOutcome::carrierPassed() const {
  // A port that did not open for the tests never heard them: what came back was nothing at all.
  if (!record.chosenPortOpened || !record.carrierTest || record.carrierTest->stoppedByError)
    return std::nullopt;
  // A wait cut short by the run's bound proves nothing unless NO CARRIER came within it.
  if (record.carrierTest->waitCut && !record.carrierTest->successful) return std::nullopt;
  return record.carrierTest->successful;
}

std::optional<bool> RunOutcome::dtrPassed() const {
  if (!record.chosenPortOpened || !record.dtrTest) return std::nullopt;
  return record.dtrTest->followsDtr;
}

std::optional<bool> RunOutcome::linePassed() const {
  // A verdict of notRun counts the same as having no record, so a line test that was asked for but
  // never took place is not reported as failed.
  if (!lineTestAsked || !record.chosenPortOpened || !record.lineTest ||
      record.lineTest->verdict == LineTestRecord::Verdict::notRun)
    return std::nullopt;
  return record.lineTest->passed();
}

std::string RunOutcome::notRunReason() const {
  // For any other ending the reason stays empty, since the ending itself accounts for the missing
  // verdicts.
  if (ending != RunEnding::finished) return {};
  if (!record.chosenPortOpened) {
    return (chosenPort ? portName(*chosenPort) : std::string("the port")) +
           " could not be opened for the tests";
  }
  // From here the checks follow the order in carrierPassed(), so the reason given is the one that
  // emptied the verdict.
  if (record.carrierTest && record.carrierTest->stoppedByError)
    return "the modem answered the result settings with ERROR";
  if (const auto& test = record.carrierTest; test && test->waitCut && !test->successful) {
    char seconds[16];
    // %g drops trailing zeros, so 2.5 is shown as "2.5" and 3.0 as "3".
    std::snprintf(seconds, sizeof seconds, "%g", test->waitBound);
    return "the modem refused ATS7=" + std::to_string(test->answerWait.value_or(0)) +
           " with ERROR, and the run's bound left " + seconds + " s to wait for NO CARRIER";
  }
  return {};
}

bool RunOutcome::bothTestsPassed() const {
  // An empty optional equals neither true nor false, so a test without a verdict keeps this false
  // without making anyTestFailed() true. A run can therefore be neither passed nor failed.
  return ending == RunEnding::finished && carrierPassed() == true && dtrPassed() == true &&
         (!lineTestAsked || linePassed() == true);
}

bool RunOutcome::anyTestFailed() const {
  // No check of lineTestAsked is needed here: linePassed() is empty when the line test was not
  // asked for.
  return ending == RunEnding::finished &&
         (carrierPassed() == false || dtrPassed() == false || linePassed() == false);
}

std::optional<std::string> RunOutcome::resultWord(std::int16_t responseCode) const {
  // Codes count from 1 while the array counts from 0: with its 11 words, code 11 reads index 10,
  // and 0 or 12 gives nothing.
  if (responseCode < 1 || responseCode > static_cast<std::int16_t>(resultWords.size()))
    return std::nullopt;
  return resultWords[static_cast<std::size_t>(responseCode - 1)];
}

std::optional<double> RunOutcome::probeSeconds() const {
  if (!record.probeStarted || !record.probeEnded) return std::nullopt;
  return *record.probeEnded - *record.probeStarted;
}

int RunOutcome::answeredCount() const {
  int count = 0;
  // Row 0 and column 0 of the table are skipped, so the count runs from 0 to 16.
  for (int port = 1; port <= 4; ++port) {
    for (int baud = 1; baud <= 4; ++baud) {
      if (okTable[static_cast<std::size_t>(port)][static_cast<std::size_t>(baud)] != 0) ++count;
    }
  }
  return count;
}

const char* mappedByWord(MappedBy mappedBy) {
  switch (mappedBy) {
    case MappedBy::option:
      return "option";
    case MappedBy::automatic:
      return "auto";
    case MappedBy::byDefault:
      return "default";
    case MappedBy::simulated:
      return "simulated";
    case MappedBy::none:
      return "none";
    case MappedBy::unknown:
      break;
  }
  return "";
}

// The epoch joins both parts of the time: 10 s and 500000000 ns become 10.5. A negative duration
// is stored as 0.
void markEnded(RunOutcome& outcome, const timespec& now, double seconds) {
  outcome.ended = RunOutcome::Ended{
      .at = isoLocalTime(now),
      .epoch = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9,
      .seconds = std::max(0.0, seconds)};
}

RunEnding endingOfRunEnd(const ModemCheck& check, int status) {
  // Statuses above 128 follow the shell's convention of 128 plus the signal number, and they win
  // over anything the check had reached.
  if (status > 128) return RunEnding::signal;
  const CheckRecord& record = check.Record;
  // A count of 0 means no modem only once the modems were listed; before that it says nothing. The
  // same holds for portChosen and ChosenPort below.
  if (record.modemsListed && check.ModemPortCount == 0) return RunEnding::noModem;
  if (record.portChosen && check.ChosenPort == 0) return RunEnding::noPortChosen;
  return RunEnding::inputEnded;
}

// Finds the first step whose record is still missing, so the tests must stay in the order the run
// takes them. A run with probeEnded set but no carrierTest was in the carrier-detect test.
TimeoutPlace placeOfCheck(const ModemCheck& check) {
  const CheckRecord& record = check.Record;
  const std::optional<ComPort> port = ComPort::fromNumber(check.CurrentPort);
  if (!record.probeEnded) return {.step = "probe", .port = port, .baud = check.CurrentBaud};
  if (!record.carrierTest) return {.step = "carrier-detect test", .port = port};
  if (!record.dtrTest) return {.step = "DTR test", .port = port};
  if (record.lineTestBegun && !record.lineTest) return {.step = "line test", .port = port};
  // Identification is told only by the line test not having begun, so this must come after the
  // check for a line test under way.
  if (check.AskIdentity && !record.lineTestBegun) return {.step = "identification", .port = port};
  return {.step = "end", .port = port};
}

// With a device given, a probe reads like "the probe of COM2 /dev/ttyS1 at 1200 baud"; the speed
// is left out for other steps.
std::string placeText(const TimeoutPlace& place, const PortTable<std::string>& devices) {
  if (place.step == "end") return "the end of the run";
  std::string text = "the " + place.step;
  if (place.port) {
    text += " of " + portName(*place.port);
    if (!devices[*place.port].empty()) text += " " + escapedText(devices[*place.port]);
  }
  if (place.step == "probe" && place.baud != 0)
    text += " at " + std::to_string(place.baud) + " baud";
  return text;
}

RunEndSeen endOfRun(const ModemCheck& check, const RunEnd& end) {
  // The timeout is settled first because endingOfRunEnd() has no answer for it and would class the
  // run by its status or progress.
  if (end.timedOut) return {.ending = RunEnding::timedOut, .status = end.status};
  RunEndSeen seen{.ending = endingOfRunEnd(check, end.status), .status = end.status};
  // Status 143 gives signal 15.
  if (seen.ending == RunEnding::signal) seen.signal = end.status - 128;
  return seen;
}

RunOutcome collectOutcome(const RunSetup& setup, const ModemCheck& check, const SerialPort& port,
                          const RunEndSeen& end) {
  RunOutcome outcome;
  outcome.setup = setup;
  outcome.ending = end.ending;
  outcome.signal = end.signal;
  outcome.fatalCode = end.fatalCode;
  if (end.ending == RunEnding::timedOut) outcome.timedOutIn = placeOfCheck(check);
  outcome.okTable = check.OkTable;
  outcome.bestBaud = check.BestBaud;
  outcome.modemPortCount = check.ModemPortCount;
  // CurrentBaud is taken as the chosen speed only after a port was chosen; until then chosenBaud
  // stays 0.
  if (check.Record.portChosen) {
    outcome.chosenPort = ComPort::fromNumber(check.ChosenPort);
    outcome.chosenBaud = check.CurrentBaud;
  }
  outcome.resultWords = check.ResultWords;
  outcome.record = check.Record;
  outcome.lineTestAsked = check.TestLine;
  outcome.portUse = port.portOutcomes();
  outcome.exitStatus = end.status;
  return outcome;
}

}  // namespace modemcheck
