/*
 * Writes a run's outcome as gauges in the Prometheus text format. metricsText picks the port the
 * run is about, builds one label set from it, and passes each value through an Exposition, which
 * collects the text and hands it over at the end. A measurement without a value produces no sample
 * at all, so a reader can tell an absent result from a zero.
 */
#include "report/metrics_text.h"

#include <cstdio>
#include <optional>

#include "serial/port_outcome.h"

namespace modemcheck {
namespace {

// The port the run is about: the one tested, else the one asked for, else the only one mapped.
std::optional<ComPort> portOfRun(const RunOutcome& outcome) {
  // The order of these checks is the order of preference; a port asked for is used even if the run
  // never came to choose it.
  if (outcome.chosenPort) return outcome.chosenPort;
  if (outcome.setup.port) return ComPort::fromNumber(*outcome.setup.port);
  std::optional<ComPort> only;
  for (ComPort port : allComPorts()) {
    if (outcome.setup.devices[port].empty()) continue;
    // A second mapped port makes the answer ambiguous. With devices on COM1 and COM3 the result is
    // empty; with one on COM3 alone it is COM3.
    if (only) return std::nullopt;
    only = port;
  }
  return only;
}

// A label value: printable ASCII (other bytes as \xHH, so the file stays valid UTF-8), with the
// backslash and the double quote escaped as the format asks.
std::string labelValue(std::string_view text) {
  std::string value;
  for (char c : escapedText(text)) {
    // Runs after escapedText, so the backslashes which that adds are doubled too: a byte 0x07
    // first becomes \x07, then \\x07, and a reader of the format gets \x07 back.
    if (c == '\\' || c == '"') value += '\\';
    value += c;
  }
  return value;
}

// Collects the samples of one outcome. The labels are fixed at construction, braces included, and
// repeated on each sample; their values must already be escaped.
class Exposition {
 public:
  explicit Exposition(std::string labels) : labels_(std::move(labels)) {}

  void gauge(const char* name, const char* help, double value) {
    char number[64];
    // Seventeen significant digits bring a double back exactly when it is read again, while whole
    // numbers stay short: 1.0 is written as 1. The buffer has ample room for the longest such
    // number.
    std::snprintf(number, sizeof number, "%.17g", value);
    text_ += std::string("# HELP modemcheck_") + name + " " + help + "\n";
    text_ += std::string("# TYPE modemcheck_") + name + " gauge\n";
    text_ += std::string("modemcheck_") + name + labels_ + " " + number + "\n";
  }
  // An empty value leaves out the HELP and TYPE lines along with the sample.
  void gauge(const char* name, const char* help, const std::optional<double>& value) {
    if (value) gauge(name, help, *value);
  }
  // Callable on an rvalue alone, because it moves the text out and leaves the object spent.
  std::string text() && { return std::move(text_); }

 private:
  std::string labels_;
  std::string text_;
};

// Asks for a finished run as well as a verdict: if the carrier test passed and the run then timed
// out, no sample is written, though the JSON report still shows that verdict.
std::optional<double> verdict(const RunOutcome& outcome, const std::optional<bool>& passed) {
  if (outcome.ending != RunEnding::finished || !passed) return std::nullopt;
  return *passed ? 1.0 : 0.0;
}

}  // namespace

std::string metricsText(const RunOutcome& outcome) {
  const std::optional<ComPort> port = portOfRun(outcome);
  const std::string device = port ? outcome.setup.devices[*port] : std::string();
  Exposition metrics("{port=\"" + (port ? portName(*port) : std::string()) + "\",device=\"" +
                     labelValue(device) + "\"}");
  // Needs both a chosen port and a speed, and also guards the speed gauge, so no speed of 0 is
  // published.
  const bool found = outcome.chosenPort && outcome.chosenBaud != 0;
  metrics.gauge("modem_found", "Whether a modem answered on the port tested (1) or not (0).",
                found ? 1.0 : 0.0);
  if (found) {
    metrics.gauge("speed_baud", "The fastest speed at which the modem answered, in bit/s.",
                  static_cast<double>(outcome.chosenBaud));
  }
  metrics.gauge("carrier_test_passed",
                "The carrier-detect test: 1 passed, 0 failed; absent when it did not run.",
                verdict(outcome, outcome.carrierPassed()));
  metrics.gauge("dtr_test_passed", "The DTR test: 1 passed, 0 failed; absent when it did not run.",
                verdict(outcome, outcome.dtrPassed()));
  metrics.gauge("probe_duration_seconds", "How long the sixteen probe passes took.",
                outcome.probeSeconds());
  // Depends on markEnded having stamped the outcome.
  if (outcome.ended) {
    metrics.gauge("run_duration_seconds", "How long the whole run took.", outcome.ended->seconds);
  }
  metrics.gauge("run_timestamp_seconds", "When the run started, in seconds since 1970.",
                outcome.setup.startedEpoch);
  metrics.gauge("run_complete", "Whether the run went through every step it was to take.",
                outcome.complete() ? 1.0 : 0.0);
  metrics.gauge("timed_out", "Whether the run was ended by its --timeout.",
                outcome.ending == RunEnding::timedOut ? 1.0 : 0.0);
  metrics.gauge("exit_status", "The status the run exited with.",
                static_cast<double>(outcome.exitStatus));
  return std::move(metrics).text();
}

}  // namespace modemcheck
