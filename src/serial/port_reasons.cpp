/*
 * Picks the ports of a PortReport that deserve a line and has reasonLine word each, in the order
 * allComPorts gives.
 */
#include "serial/port_reasons.h"

#include <algorithm>

namespace modemcheck {

std::vector<std::string> portReasonLines(const PortReport& report, bool verbose) {
  const bool anyNamed =
      std::find(report.named.begin(), report.named.end(), true) != report.named.end();
  std::vector<std::string> lines;
  for (ComPort port : allComPorts()) {
    if (!report.outcomes[port]) continue;
    // A copy, since the detail may be filled in below and the report is const.
    PortOutcome outcome = *report.outcomes[port];
    if (outcome.usable() && outcome.notes.empty()) continue;
    if (!report.named[port] && !verbose) continue;
    // A detail already present is kept.
    if (outcome.state == PortState::notMapped && anyNamed && outcome.detail.empty()) {
      outcome.detail = "only the ports named on the command line are used";
    }
    lines.push_back(reasonLine(port, outcome));
  }
  return lines;
}

}  // namespace modemcheck
