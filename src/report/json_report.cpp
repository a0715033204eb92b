/*
 * Builds the JSON report of a run from its RunOutcome and turns it into text. jsonReport assembles
 * the top-level object out of the values its helpers return; portEntry runs once for each COM port
 * and has addUse fill in how the port could be used. The outcome is only read, so its ending, exit
 * status and times must be final before the report is made. Keys come out in the order they are
 * added, so moving a line moves a field. Missing facts are written as null in some fields and
 * leave the key out in others, and a reader has to allow for both.
 */
#include "report/json_report.h"

#include <cmath>

namespace modemcheck {
namespace {

// Fields in the order a person reads them.
using json = nlohmann::ordered_json;

// Indexed by the baud index 1 to 4 of the probe tables, so index 1 is 300 and index 4 is 9600. The
// 0 in front only fills index 0; the loop in portEntry starts at 1.
constexpr std::array<long, 5> kSpeeds{0, 300, 1200, 2400, 9600};

// There is no default label, so a compiler that checks switches can point out an ending without a
// case. internalError leaves the switch and shares the last return with any value outside the
// list.
const char* endingName(RunEnding ending) {
  switch (ending) {
    case RunEnding::finished:
      return "finished";
    case RunEnding::noModem:
      return "no modem";
    case RunEnding::noPortChosen:
      return "no port chosen";
    case RunEnding::inputEnded:
      return "input ended";
    case RunEnding::fatalError:
      return "fatal error";
    case RunEnding::signal:
      return "signal";
    case RunEnding::timedOut:
      return "timed out";
    case RunEnding::outputFailed:
      return "output failed";
    case RunEnding::internalError:
      break;
  }
  return "internal error";
}

// Only an absent text becomes null; one that is present but empty stays an empty string.
json nullable(const std::optional<std::string>& text) {
  return text ? json(*text) : json(nullptr);
}

// Whether the port could be used, and why not: the state as a stable word, the reason in words,
// and the program that holds it where the system tells.
void addUse(json& entry, const std::optional<PortOutcome>& use) {
  // A port without a recorded use still gets both keys, as null. The two holder keys below are
  // left out when there is nothing to put in them.
  if (!use) {
    entry["state"] = nullptr;
    entry["reason"] = nullptr;
    return;
  }
  entry["state"] = std::string(stateName(use->state));
  // A usable port has a reason too when it carries notes; null is left for a usable port without
  // any.
  entry["reason"] =
      use->usable() && use->notes.empty() ? json(nullptr) : json(describeOutcome(*use));
  if (use->holderPid) entry["holder_pid"] = *use->holderPid;
  if (!use->holderCommand.empty()) entry["holder_command"] = use->holderCommand;
}

json portEntry(const RunOutcome& outcome, ComPort port) {
  const std::size_t p = static_cast<std::size_t>(port.number());
  const std::string& device = outcome.setup.devices[port];
  const std::optional<PortOutcome>& use = outcome.portUse[port];
  json speeds = json::array();
  // Has three states: with neither a recorded use nor a probe attempt it stays empty and is
  // written as null. A recorded use decides alone. Without one, a single attempt that opened the
  // port is enough, so attempts giving false, true, false end as true.
  std::optional<bool> opened;
  if (use) opened = use->usable();
  for (int baud = 1; baud <= 4; ++baud) {
    const auto b = static_cast<std::size_t>(baud);
    const std::optional<ProbeAttempt>& attempt = outcome.record.probes[p][b];
    json speed{{"baud", kSpeeds[b]}, {"probed", attempt.has_value()}};
    if (attempt) {
      if (!use) opened = opened.value_or(false) || attempt->opened;
      speed["answered"] = outcome.okTable[p][b] != 0;
      speed["response_text"] = attempt->responseText;
      speed["result"] = nullable(outcome.resultWord(attempt->responseCode));
    } else {
      // Null and not false for a speed that was not probed: false would say that it was tried and
      // nothing answered.
      speed["answered"] = nullptr;
      speed["response_text"] = nullptr;
      speed["result"] = nullptr;
    }
    speeds.push_back(std::move(speed));
  }
  json entry{{"port", port.number()},
             {"name", portName(port)},
             {"device", device.empty() ? json(nullptr) : json(device)},
             {"opened", opened ? json(*opened) : json(nullptr)}};
  const std::string mappedBy = mappedByWord(outcome.setup.mappedBy[port]);
  entry["mapped_by"] = mappedBy.empty() ? json(nullptr) : json(mappedBy);
  if (!outcome.setup.mappingDetail[port].empty()) {
    entry["mapping_detail"] = outcome.setup.mappingDetail[port];
  }
  addUse(entry, use);
  entry["speeds"] = std::move(speeds);
  // The key is left out, not null, while the table holds 0 for the port.
  if (outcome.bestBaud[p] != 0) entry["best_baud"] = outcome.bestBaud[p];
  return entry;
}

// A test with no verdict (it could not run) is null, never a failure.
json verdictName(const std::optional<bool>& passed) {
  return passed ? json(*passed ? "pass" : "fail") : json(nullptr);
}

json carrierTest(const RunOutcome& outcome) {
  const auto& test = outcome.record.carrierTest;
  if (!test) return nullptr;
  // The library makes an object of a braced list when each element is a pair that starts with a
  // string, so this single pair gives an object with one key and not an array.
  json entry{{"result", nullable(outcome.resultWord(test->responseCode))}};
  // The flag has to be tested first: carrierLost is read only when no error stopped the test, so a
  // record without that error must have it set.
  if (test->stoppedByError) {
    entry["carrier"] = nullptr;
  } else {
    entry["carrier"] = *test->carrierLost ? "no carrier" : "carrier present";
  }
  entry["verdict"] = verdictName(outcome.carrierPassed());
  if (test->answerWait) {
    entry["answer_wait"] = {{"seconds", *test->answerWait},
                            {"accepted", !test->answerWaitRefused},
                            {"wait_seconds", test->waitBound},
                            {"wait_cut", test->waitCut}};
  }
  return entry;
}

const char* identityResultName(IdentityAnswer::Result result) {
  switch (result) {
    case IdentityAnswer::Result::ok:
      return "ok";
    case IdentityAnswer::Result::error:
      return "error";
    case IdentityAnswer::Result::noFinal:
      return "no final";
    case IdentityAnswer::Result::flooded:
      break;
  }
  return "flooded";
}

json identification(const RunOutcome& outcome) {
  const auto& asked = outcome.record.identification;
  // Null when there is no record of asking; a record without answers gives an empty array instead.
  if (!asked) return nullptr;
  json answers = json::array();
  for (const IdentityAnswer& answer : asked->answers) {
    answers.push_back({{"command", answer.command},
                       {"result", identityResultName(answer.result)},
                       {"lines", answer.lines}});
  }
  return answers;
}

json dtrTest(const RunOutcome& outcome) {
  const auto& test = outcome.record.dtrTest;
  if (!test) return nullptr;
  return {{"result", nullable(outcome.resultWord(test->responseCode))},
          {"verdict", verdictName(outcome.dtrPassed())}};
}

const char* lineName(LineTestRecord::Verdict verdict) {
  switch (verdict) {
    case LineTestRecord::Verdict::dialTone:
      return "dial tone";
    case LineTestRecord::Verdict::busy:
      return "busy";
    case LineTestRecord::Verdict::noDialTone:
      return "no dial tone";
    case LineTestRecord::Verdict::notRun:
      break;
  }
  return nullptr;
}

json lineTest(const RunOutcome& outcome) {
  const auto& test = outcome.record.lineTest;
  if (!test) return nullptr;
  // A null pointer for notRun, which must be tested before it reaches json, since no string can be
  // built from it.
  const char* line = lineName(test->verdict);
  return {{"command", test->command},
          {"result", test->answer.empty() ? json(nullptr) : json(test->answer)},
          {"response_text", test->answerText},
          {"line", line != nullptr ? json(line) : json(nullptr)},
          {"cannot_tell", test->cannotTell},
          {"dial_tone_wait", test->dialToneWait},
          {"verdict", verdictName(outcome.linePassed())}};
}

}  // namespace

nlohmann::ordered_json jsonReport(const RunOutcome& outcome) {
  json ports = json::array();
  for (ComPort port : allComPorts()) ports.push_back(portEntry(outcome, port));
  json chosen = nullptr;
  if (outcome.chosenPort) {
    chosen = {{"port", outcome.chosenPort->number()},
              {"name", portName(*outcome.chosenPort)},
              {"baud", outcome.chosenBaud},
              {"opened", outcome.record.chosenPortOpened}};
  }
  json report{{"schema", kReportSchema},
              {"tool", {{"name", "modemcheck"}, {"version", outcome.setup.toolVersion}}},
              {"started_at", outcome.setup.startedAt},
              {"batch", outcome.setup.batch},
              {"complete", outcome.complete()},
              {"end", endingName(outcome.ending)},
              {"ports", std::move(ports)},
              {"chosen", std::move(chosen)},
              {"identification", identification(outcome)},
              {"carrier_test", carrierTest(outcome)},
              {"dtr_test", dtrTest(outcome)}};
  // Only a run asked for the line test has its entry.
  if (outcome.lineTestAsked) report["line_test"] = lineTest(outcome);
  report["exit_status"] = outcome.exitStatus;
  if (auto seconds = outcome.probeSeconds()) {
    // Rounded to whole milliseconds: 1.23456 becomes 1234.56, then 1235, then 1.235.
    report["probe_seconds"] = std::round(*seconds * 1000.0) / 1000.0;
  } else {
    report["probe_seconds"] = nullptr;
  }
  if (outcome.ended) {
    report["ended_at"] = outcome.ended->at;
    report["run_seconds"] = std::round(outcome.ended->seconds * 1000.0) / 1000.0;
  } else {
    report["ended_at"] = nullptr;
    report["run_seconds"] = nullptr;
  }
  // The keys from here on depend on how the run ended or was set up, so they cannot be expected in
  // each report.
  if (outcome.ending == RunEnding::signal) report["signal"] = outcome.signal;
  if (outcome.ending == RunEnding::fatalError) report["fatal_error"] = outcome.fatalCode;
  if (outcome.setup.timeout) report["timeout_seconds"] = *outcome.setup.timeout;
  if (outcome.ending == RunEnding::timedOut && outcome.timedOutIn)
    report["timed_out_in"] = placeText(*outcome.timedOutIn, outcome.setup.devices);
  return report;
}

std::string reportText(const RunOutcome& outcome) {
  // A device path is bytes, not necessarily UTF-8: what JSON cannot carry becomes U+FFFD.
  return jsonReport(outcome).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
         "\n";
}

}  // namespace modemcheck
