/*
 * Writes the outcome of a run as Prometheus gauges. metricsText goes port by port, while the
 * format wants the samples of a metric together, so Exposition collects them by metric and text()
 * joins the groups in the order the metrics were first added. One loop tells for each port given
 * whether a modem answered; a second adds the run's own series. A value that does not exist is
 * passed as an empty optional and leaves no sample.
 */
#include "report/metrics_text.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

#include "report/port_finding.h"
#include "serial/port_outcome.h"

namespace modemcheck {
namespace {

// A label value: printable ASCII (other bytes as \xHH, so the file stays valid UTF-8), with the
// backslash and the double quote escaped as the format asks.
std::string labelValue(std::string_view text) {
  std::string value;
  // The bytes are turned into \xHH first and the backslashes doubled after, so the byte E9 ends as
  // \\xE9 in the file and is read back as the text \xE9. The other order would leave single
  // backslashes that the format does not know.
  for (char c : escapedText(text)) {
    if (c == '\\' || c == '"') value += '\\';
    value += c;
  }
  return value;
}

// The samples of each metric, grouped under its one HELP and TYPE as the format asks.
class Exposition {
 public:
  void gauge(const char* name, const char* help, const std::string& labels, double value) {
    char number[64];
    // 17 significant digits are enough to read the same double back, and whole numbers stay short:
    // 1.0 is written as 1 and 9600.0 as 9600.
    std::snprintf(number, sizeof number, "%.17g", value);
    // The names are compared as pointers, not as text. Samples join one group because each metric
    // has a single call in metricsText, which passes the same literal on each round; a name built
    // at run time would not match, and would also have to outlive this object.
    auto found = std::find_if(metrics_.begin(), metrics_.end(),
                              [&](const Metric& metric) { return metric.name == name; });
    if (found == metrics_.end()) found = metrics_.insert(metrics_.end(), Metric{name, help, {}});
    found->samples += std::string("modemcheck_") + name + labels + " " + number + "\n";
  }
  void gauge(const char* name, const char* help, const std::string& labels,
             const std::optional<double>& value) {
    // Without a value not even the group is made, so a metric with no samples has no HELP or TYPE
    // line either.
    if (value) gauge(name, help, labels, *value);
  }
  std::string text() const {
    std::string text;
    for (const Metric& metric : metrics_) {
      text += std::string("# HELP modemcheck_") + metric.name + " " + metric.help + "\n";
      text += std::string("# TYPE modemcheck_") + metric.name + " gauge\n";
      text += metric.samples;
    }
    return text;
  }

 private:
  struct Metric {
    const char* name;
    const char* help;
    std::string samples;
  };
  std::vector<Metric> metrics_;
};

std::string labelsOf(const RunOutcome& outcome, std::optional<ComPort> port) {
  const std::string device = port ? outcome.setup.devices[*port] : std::string();
  return "{port=\"" + (port ? portName(*port) : std::string()) + "\",device=\"" +
         labelValue(device) + "\"}";
}

std::optional<double> verdict(const RunOutcome& outcome, const std::optional<bool>& passed) {
  // A verdict counts only in a run that finished: a carrier test that passed before a timeout
  // still gives no sample.
  if (outcome.ending != RunEnding::finished || !passed) return std::nullopt;
  return *passed ? 1.0 : 0.0;
}

}  // namespace

std::string metricsText(const RunOutcome& outcome) {
  Exposition metrics;
  // Every port given: whether a modem answered there, and how fast.
  std::vector<std::optional<ComPort>> given;
  for (ComPort port : allComPorts())
    if (portFinding(outcome, port) != PortFinding::notGiven) given.emplace_back(port);
  // The empty entry stands for no port, so a run without ports still writes its series once, with
  // both labels empty and modem_found 0.
  if (given.empty()) given.emplace_back(std::nullopt);
  for (const std::optional<ComPort>& port : given) {
    const bool found = port && portFinding(outcome, *port) == PortFinding::modem;
    const std::string labels = labelsOf(outcome, port);
    metrics.gauge("modem_found", "Whether a modem answered on the port (1) or not (0).", labels,
                  found ? 1.0 : 0.0);
    if (!found) continue;
    // The tested port shows the speed chosen for it, when there is one; other ports show the best
    // speed of their probe. The port is set here, since found is false without one.
    const std::int32_t baud = outcome.chosenPort == port && outcome.chosenBaud != 0
                                  ? outcome.chosenBaud
                                  : outcome.bestBaud[static_cast<std::size_t>(port->number())];
    metrics.gauge("speed_baud", "The fastest speed at which the modem answered, in bit/s.", labels,
                  static_cast<double>(baud));
  }
  // The run's own series: on the port tested, or on each port given when none was.
  std::vector<std::optional<ComPort>> runPorts = given;
  // Replaces the whole list, so the run's series appear once, under the tested port, even when
  // several ports were given.
  if (outcome.chosenPort) runPorts = {outcome.chosenPort};
  for (const std::optional<ComPort>& port : runPorts) {
    const std::string labels = labelsOf(outcome, port);
    metrics.gauge("carrier_test_passed",
                  "The carrier-detect test: 1 passed, 0 failed; absent when it did not run.",
                  labels, verdict(outcome, outcome.carrierPassed()));
    metrics.gauge("dtr_test_passed",
                  "The DTR test: 1 passed, 0 failed; absent when it did not run.", labels,
                  verdict(outcome, outcome.dtrPassed()));
    if (outcome.lineTestAsked) {
      metrics.gauge("line_test_passed",
                    "The line test: 1 dial tone (or busy), 0 no dial tone; absent when it did not "
                    "run or the modem could not tell.",
                    labels, verdict(outcome, outcome.linePassed()));
    }
    metrics.gauge("probe_duration_seconds", "How long the sixteen probe passes took.", labels,
                  outcome.probeSeconds());
    if (outcome.ended) {
      metrics.gauge("run_duration_seconds", "How long the whole run took.", labels,
                    outcome.ended->seconds);
    }
    metrics.gauge("run_timestamp_seconds", "When the run started, in seconds since 1970.", labels,
                  outcome.setup.startedEpoch);
    metrics.gauge("run_complete", "Whether the run went through every step it was to take.", labels,
                  outcome.complete() ? 1.0 : 0.0);
    metrics.gauge("timed_out", "Whether the run was ended by its --timeout.", labels,
                  outcome.ending == RunEnding::timedOut ? 1.0 : 0.0);
    metrics.gauge("exit_status", "The status the run exited with.", labels,
                  static_cast<double>(outcome.exitStatus));
  }
  return metrics.text();
}

}  // namespace modemcheck
