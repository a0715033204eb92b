#include "report/plugin_line.h"

#include <cstdio>
#include <cstring>

#include "report/batch_status.h"
#include "report/port_finding.h"
#include "serial/port_outcome.h"

namespace modemcheck {
namespace {

constexpr const char* kStatusWords[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

// Text as the plugin's lines carry it: no bar, which would start the performance data, and no
// semicolon, which Nagios shows as a colon.
std::string plainText(std::string_view text) {
  std::string shown;
  for (char c : text) {
    if (c == '|') {
      shown += "\\x7C";
    } else if (c == ';') {
      shown += ',';
    } else {
      shown += c;
    }
  }
  return shown;
}

// Text from outside (a device path, a reason naming one): printable ASCII only, as plain text.
std::string lineText(std::string_view text) {
  return plainText(escapedText(text));
}

std::string portWithDevice(const RunOutcome& outcome, std::optional<ComPort> port) {
  if (!port) return "no port";
  std::string name = portName(*port);
  const std::string& device = outcome.setup.devices[*port];
  if (!device.empty()) name.append(" ").append(lineText(device));
  return name;
}

// The line test's part of the summary: "line test passes (dial tone)", "line test fails: no dial
// tone", "line test not run (the modem cannot detect dial tone)".
std::string lineSummary(const RunOutcome& outcome) {
  const std::optional<LineTestRecord>& test = outcome.record.lineTest;
  if (!test || !outcome.record.chosenPortOpened) return "line test not run";
  switch (test->verdict) {
    case LineTestRecord::Verdict::dialTone:
      return "line test passes (dial tone)";
    case LineTestRecord::Verdict::busy:
      return "line test passes (busy: the line is in use)";
    case LineTestRecord::Verdict::noDialTone:
      return "line test fails: no dial tone";
    case LineTestRecord::Verdict::notRun:
      break;
  }
  if (test->cannotTell) return "line test not run (the modem cannot detect dial tone)";
  // The dial's own letters end in a semicolon, which the plugin's text cannot carry.
  const std::string command = test->command == "ATDT;" ? "the dial" : test->command;
  return "line test not run (" + (test->answer.empty() ? "no answer" : test->answer) + " to " +
         command + ")";
}

std::string testSummary(const RunOutcome& outcome) {
  const std::optional<bool> carrier = outcome.carrierPassed();
  const std::optional<bool> dtr = outcome.dtrPassed();
  std::string summary;
  if (carrier == dtr) {
    summary = !carrier   ? "carrier detect and DTR not run"
              : *carrier ? "carrier detect and DTR pass"
                         : "carrier detect and DTR fail";
  } else {
    auto verdict = [](const std::optional<bool>& passed) {
      return !passed ? "not run" : *passed ? "passes" : "fails";
    };
    summary = std::string("carrier detect ") + verdict(carrier) + ", DTR " + verdict(dtr);
  }
  const std::string why = outcome.notRunReason();
  if (!why.empty()) summary += " (" + why + ")";
  if (outcome.lineTestAsked) summary += ", " + lineSummary(outcome);
  return summary;
}

// A port given to the run and what became of it: "COM1 /dev/ttyACM0: no answer at 300..9600".
std::string portLine(const RunOutcome& outcome, ComPort port) {
  std::string line = portWithDevice(outcome, port) + ": " + portFindingText(outcome, port);
  if (outcome.chosenPort == port) {
    line += outcome.ending == RunEnding::finished ? ", tested: " + testSummary(outcome)
                                                  : std::string(", its tests did not end");
  } else if (portFinding(outcome, port) == PortFinding::modem) {
    line += ", not tested";
  }
  return line;
}

// The run's line when it tested no modem: the port that decides its status, with the other
// ports given named.
std::string untestedSummary(const RunOutcome& outcome, int status) {
  std::string given;
  std::optional<ComPort> deciding;
  int count = 0;
  for (ComPort port : allComPorts()) {
    const PortFinding finding = portFinding(outcome, port);
    if (finding == PortFinding::notGiven) continue;
    given += (given.empty() ? "" : ", ") + portName(port);
    ++count;
    if (!deciding && findingStatus(finding) == status) deciding = port;
  }
  if (outcome.setup.port) {
    deciding = ComPort::fromNumber(*outcome.setup.port);
    std::string found;
    for (ComPort port : allComPorts()) {
      if (portFinding(outcome, port) == PortFinding::modem)
        found += (found.empty() ? "" : ", ") + portName(port);
    }
    return "no modem answers on " + portWithDevice(outcome, deciding) + ": " +
           portFindingText(outcome, *deciding) +
           " (modems on: " + (found.empty() ? std::string("none") : found) + ")";
  }
  if (!deciding) return "no modem answers: no port given";
  if (count == 1)
    return portWithDevice(outcome, deciding) + ": " + portFindingText(outcome, *deciding);
  return "no modem answers on " + given + " (" + portWithDevice(outcome, deciding) + ": " +
         portFindingText(outcome, *deciding) + ")";
}

// Performance data: 'label'=value[unit];warn;crit;min;max, the empty fields left out at the end.
// The probe's, once it ran whole; each verdict, 1 passed and 0 failed, when the test has one; the
// run's duration.
std::string performanceData(const RunOutcome& outcome) {
  std::string data;
  char text[96];
  if (auto seconds = outcome.probeSeconds()) {
    std::snprintf(text, sizeof text, " probe_seconds=%.3fs;;;0 speeds=%d;;;0;16", *seconds,
                  outcome.answeredCount());
    data += text;
  }
  if (outcome.ending == RunEnding::finished) {
    if (auto carrier = outcome.carrierPassed())
      data += *carrier ? " carrier=1;;;0;1" : " carrier=0;;;0;1";
    if (auto dtr = outcome.dtrPassed()) data += *dtr ? " dtr=1;;;0;1" : " dtr=0;;;0;1";
    if (auto line = outcome.linePassed()) data += *line ? " line=1;;;0;1" : " line=0;;;0;1";
  }
  if (outcome.ended) {
    std::snprintf(text, sizeof text, " run_seconds=%.3fs;;;0", outcome.ended->seconds);
    data += text;
  }
  return data.empty() ? data : " |" + data;
}

std::string summary(const RunOutcome& outcome, int status) {
  switch (outcome.ending) {
    case RunEnding::finished:
      return portWithDevice(outcome, outcome.chosenPort) + " answers at " +
             std::to_string(outcome.chosenBaud) + " baud, " + testSummary(outcome);
    case RunEnding::noModem:
    case RunEnding::noPortChosen:
    case RunEnding::inputEnded:
      return untestedSummary(outcome, status);
    case RunEnding::fatalError: {
      char text[32];
      std::snprintf(text, sizeof text, "fatal error %02d", outcome.fatalCode % 100);
      return text;
    }
    case RunEnding::signal:
      return "ended by signal " + std::to_string(outcome.signal) + " (" +
             strsignal(outcome.signal) + ")";
    case RunEnding::timedOut: {
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%g", outcome.setup.timeout.value_or(0));
      return std::string("timed out after ") + seconds + " s in " +
             lineText(outcome.timedOutIn ? placeText(*outcome.timedOutIn, outcome.setup.devices)
                                         : std::string("the run"));
    }
    case RunEnding::outputFailed:
      return "standard output could not be written";
    case RunEnding::internalError:
      break;
  }
  return "internal error";
}

}  // namespace

std::string pluginLine(const RunOutcome& outcome, int status, const PluginDetail& detail) {
  std::string text = std::string("MODEM ") + kStatusWords[status] + " - " +
                     plainText(summary(outcome, status)) + performanceData(outcome) + "\n";
  // The long output: a line for each port given, then what else the run has to say.
  for (ComPort port : allComPorts()) {
    if (portFinding(outcome, port) != PortFinding::notGiven) {
      text += plainText(portLine(outcome, port)) + "\n";
    } else if (detail.everyPort) {
      text += portName(port) + ": " + plainText(portFindingText(outcome, port)) + "\n";
    }
  }
  for (const std::string& note : detail.notes) text += lineText(note) + "\n";
  return text;
}

PluginResult pluginResult(const RunOutcome& outcome) {
  const int status = checkStatus(outcome);
  return {status, pluginLine(outcome, status)};
}

PluginResult pluginUsageError(const std::string& message) {
  return {kPluginUnknown, "MODEM UNKNOWN - " + lineText(message) + "\n"};
}

}  // namespace modemcheck
