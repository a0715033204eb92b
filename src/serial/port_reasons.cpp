/*
 * Turns each port's outcome into a line for the user, in port order, skipping uneventful ports and
 * leaving the wording to reasonLine.
 */
#include "serial/port_reasons.h"

#include <algorithm>

namespace modemcheck {

std::vector<std::string> portReasonLines(const PortTable<std::optional<PortOutcome>>& outcomes,
                                         const PortTable<bool>& named, bool verbose) {
  const bool anyNamed = std::find(named.begin(), named.end(), true) != named.end();
  std::vector<std::string> lines;
  for (ComPort port : allComPorts()) {
    if (!outcomes[port]) continue;
    // Copied because the detail may be filled in below, while the caller's table stays const.
    PortOutcome outcome = *outcomes[port];
    if (outcome.usable() && outcome.notes.empty()) continue;
    if (!named[port] && !verbose) continue;
    // With only COM2 named and `verbose` set, an unmapped COM1 gets this phrase; a detail already
    // present is kept.
    if (outcome.state == PortState::notMapped && anyNamed && outcome.detail.empty()) {
      outcome.detail = "only the ports named on the command line are used";
    }
    lines.push_back(reasonLine(port, outcome));
  }
  return lines;
}

}  // namespace modemcheck
