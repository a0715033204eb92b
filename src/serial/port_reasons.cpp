#include "serial/port_reasons.h"

#include <algorithm>

namespace modemcheck {

std::vector<std::string> portReasonLines(const PortReport& report, bool verbose) {
  const bool anyNamed =
      std::find(report.named.begin(), report.named.end(), true) != report.named.end();
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < report.outcomes.size(); ++i) {
    if (!report.outcomes[i]) continue;
    PortOutcome outcome = *report.outcomes[i];
    if (outcome.usable() && outcome.notes.empty()) continue;
    if (!report.named[i] && !verbose) continue;
    if (outcome.state == PortState::notMapped && anyNamed && outcome.detail.empty()) {
      outcome.detail = "only the ports named on the command line are used";
    }
    lines.push_back(reasonLine(static_cast<int>(i + 1), outcome));
  }
  return lines;
}

}  // namespace modemcheck
