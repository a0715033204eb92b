#include "report/plugin_line.h"

#include <cstdio>
#include <cstring>

#include "report/batch_status.h"
#include "serial/port_outcome.h"

namespace modemcheck {
namespace {

constexpr const char* kStatusWords[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};

// Text from outside (a device path, a reason naming one) as the line may carry it: printable
// ASCII only, and no bar, which would start the performance data.
std::string lineText(std::string_view text) {
  std::string shown;
  for (char c : escapedText(text)) {
    if (c == '|') {
      shown += "\\x7C";
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string portWithDevice(const RunOutcome& outcome, std::optional<ComPort> port) {
  if (!port) return "no port";
  std::string name = portName(*port);
  const std::string& device = outcome.setup.devices[*port];
  if (!device.empty()) name.append(" ").append(lineText(device));
  return name;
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
  return why.empty() ? summary : summary + " (" + why + ")";
}

// Why the ports with a device behind them could not be used, for the line of a run without a
// modem: a modem held by another program or barred by permissions is the usual cause.
std::string unusablePorts(const RunOutcome& outcome) {
  std::string reasons;
  for (ComPort port : allComPorts()) {
    const std::optional<PortOutcome>& use = outcome.portUse[port];
    if (!use || use->usable() || use->state == PortState::notMapped) continue;
    reasons += (reasons.empty() ? " (" : "; ") + portWithDevice(outcome, port) + ": " +
               lineText(describeOutcome(*use));
  }
  return reasons.empty() ? reasons : reasons + ")";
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
  }
  if (outcome.ended) {
    std::snprintf(text, sizeof text, " run_seconds=%.3fs;;;0", outcome.ended->seconds);
    data += text;
  }
  return data.empty() ? data : " |" + data;
}

std::string summary(const RunOutcome& outcome) {
  switch (outcome.ending) {
    case RunEnding::finished:
      return portWithDevice(outcome, outcome.chosenPort) + " answers at " +
             std::to_string(outcome.chosenBaud) + " baud; " + testSummary(outcome);
    case RunEnding::noModem:
      return "no modem answers on COM1..COM4" + unusablePorts(outcome);
    case RunEnding::noPortChosen:
    case RunEnding::inputEnded: {
      // Only a port given on the command line can be one without a modem.
      std::string found;
      for (ComPort port : allComPorts()) {
        if (outcome.bestBaud[static_cast<std::size_t>(port.number())] == 0) continue;
        found += (found.empty() ? "" : ", ") + portName(port);
      }
      const std::string asked =
          outcome.setup.port ? portWithDevice(outcome, ComPort::fromNumber(*outcome.setup.port))
                             : "the port asked for";
      return "no modem answers on " + asked +
             " (modems on: " + (found.empty() ? std::string("none") : found) + ")";
    }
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

std::string pluginLine(const RunOutcome& outcome, int status) {
  return std::string("MODEM ") + kStatusWords[status] + " - " + summary(outcome) +
         performanceData(outcome) + "\n";
}

PluginResult pluginResult(const RunOutcome& outcome) {
  const int status = checkStatus(outcome);
  return {status, pluginLine(outcome, status)};
}

PluginResult pluginUsageError(const std::string& message) {
  return {kPluginUnknown, "MODEM UNKNOWN - " + lineText(message) + "\n"};
}

}  // namespace modemcheck
