/*
 * Turns what a run recorded about one port into a finding, a plugin status and the words for that
 * port's line. The finding and the words share one test of whether a modem answered, and it comes
 * before the port's own outcome, so an answer outweighs a state such as vanished. Everything is
 * read from the RunOutcome and nothing is kept between calls.
 */
#include "report/port_finding.h"

#include "cli/exit_status.h"

namespace modemcheck {
namespace {

// Entry 0 is a filler, so that indexes 1 to 4 match the speed columns of okTable and
// record.probes: column 2 is 1200.
constexpr int kSpeeds[] = {0, 300, 1200, 2400, 9600};

bool answered(const RunOutcome& outcome, ComPort port) {
  return (outcome.chosenPort == port && outcome.chosenBaud != 0) ||
         outcome.bestBaud[static_cast<std::size_t>(port.number())] != 0;
}

}  // namespace

PortFinding portFinding(const RunOutcome& outcome, ComPort port) {
  if (outcome.setup.devices[port].empty()) return PortFinding::notGiven;
  if (answered(outcome, port)) return PortFinding::modem;
  const std::optional<PortOutcome>& use = outcome.portUse[port];
  if (!use) return PortFinding::silent;
  // Without a default, a compiler that checks enum switches can point out a new PortState that has
  // no finding yet.
  switch (use->state) {
    case PortState::opened:
    case PortState::available:
    case PortState::notMapped:
      return PortFinding::silent;
    case PortState::missing:
    case PortState::vanished:
    case PortState::failed:
      return PortFinding::gone;
    case PortState::permissionDenied:
    case PortState::inUse:
    case PortState::staleLock:
    case PortState::exclusive:
    case PortState::notTerminal:
    case PortState::systemConsole:
    case PortState::unsupported:
      break;
  }
  return PortFinding::couldNotLook;
}

int findingStatus(PortFinding finding) {
  return finding == PortFinding::couldNotLook ? kPluginUnknown : kPluginCritical;
}

std::string portFindingText(const RunOutcome& outcome, ComPort port) {
  const std::size_t p = static_cast<std::size_t>(port.number());
  if (answered(outcome, port)) {
    std::string speeds;
    for (std::size_t baud = 1; baud <= 4; ++baud) {
      if (outcome.okTable[p][baud] == 0) continue;
      speeds += (speeds.empty() ? "" : ", ") + std::to_string(kSpeeds[baud]);
    }
    return "answers at " + speeds + " baud";
  }
  const std::optional<PortOutcome>& use = outcome.portUse[port];
  // With no outcome recorded, only the device name tells an unmapped port from one the run did not
  // reach.
  if (!use) return outcome.setup.devices[port].empty() ? "no device mapped to it" : "not probed";
  if (use->usable() || use->state == PortState::available) {
    std::string probed;
    int count = 0;
    for (std::size_t baud = 1; baud <= 4; ++baud) {
      if (!outcome.record.probes[p][baud]) continue;
      probed += (probed.empty() ? "" : ", ") + std::to_string(kSpeeds[baud]);
      ++count;
    }
    if (count == 0) return "not probed";
    // Passes at 300 and 1200 alone give "no answer at 300, 1200"; all four are shortened to the
    // range.
    std::string text = "no answer at " + (count == 4 ? std::string("300..9600") : probed);
    for (const std::string& note : use->notes) text += "; " + escapedText(note);
    return text;
  }
  return describeOutcome(*use);
}

}  // namespace modemcheck
