/*
 * Turns a PortOutcome into text: a fixed identifier for programs and a sentence for people.
 * reasonLine puts the port name and the device in front of describeOutcome, which picks a phrase
 * by state, has the helpers add holder and detail, and appends the notes. Strings taken from the
 * outcome pass through escapedText on their way in, while the fixed phrases are added as they are.
 * No function keeps state, so they may be called in any order.
 */
#include "serial/port_outcome.h"

#include <cstdio>

namespace modemcheck {
namespace {

// The command counts only beside a pid: without one the answer is "another program" even if a
// command is set. Pid 4242 with pppd gives "pid 4242 (pppd)", with an empty command just "pid
// 4242".
std::string holderText(const PortOutcome& outcome) {
  if (!outcome.holderPid) return "another program";
  std::string text = "pid " + std::to_string(*outcome.holderPid);
  if (!outcome.holderCommand.empty()) text += " (" + escapedText(outcome.holderCommand) + ")";
  return text;
}

// An empty detail drops the separator too, so the phrase never ends in a bare ": ".
std::string withDetail(std::string text, const PortOutcome& outcome, const char* separator) {
  if (!outcome.detail.empty()) text += separator + escapedText(outcome.detail);
  return text;
}

std::string inParentheses(const PortOutcome& outcome) {
  return outcome.detail.empty() ? "" : " (" + escapedText(outcome.detail) + ")";
}

// Before C++26 a std::string cannot be joined to a string_view with +, hence the std::string(...)
// around its uses.
constexpr std::string_view kUntouched = "; left untouched";

}  // namespace

std::string_view stateName(PortState state) {
  // Without a default label a compiler can warn when a new state has no name here; the return
  // after the switch is reached only by a value outside the enum.
  switch (state) {
    case PortState::opened:
      return "opened";
    case PortState::available:
      return "available";
    case PortState::notMapped:
      return "not-mapped";
    case PortState::missing:
      return "missing";
    case PortState::permissionDenied:
      return "permission-denied";
    case PortState::inUse:
      return "in-use";
    case PortState::staleLock:
      return "stale-lock";
    case PortState::exclusive:
      return "exclusive";
    case PortState::notTerminal:
      return "not-a-terminal";
    case PortState::systemConsole:
      return "system-console";
    case PortState::vanished:
      return "vanished";
    case PortState::unsupported:
      return "unsupported-settings";
    case PortState::failed:
      return "cannot-open";
  }
  return "unknown";
}

std::string describeOutcome(const PortOutcome& outcome) {
  std::string text;
  switch (outcome.state) {
    case PortState::opened:
      text = "opened";
      break;
    case PortState::available:
      text = "available";
      break;
    case PortState::notMapped:
      text = "no device mapped to it" + inParentheses(outcome);
      break;
    case PortState::missing:
      text = "no such device";
      break;
    case PortState::permissionDenied:
      text = withDetail("permission denied", outcome, ": ");
      break;
    case PortState::inUse:
      text = "in use by " + holderText(outcome) + inParentheses(outcome) + std::string(kUntouched);
      break;
    case PortState::staleLock:
      text = withDetail("locked by a stale lock file", outcome, ": ") +
             "; left untouched (the lock file stays; remove it if no program uses the port)";
      break;
    case PortState::exclusive:
      text = "in exclusive use by " + holderText(outcome) + inParentheses(outcome) +
             std::string(kUntouched);
      break;
    case PortState::notTerminal:
      text = "not a terminal device" + inParentheses(outcome) + std::string(kUntouched);
      break;
    case PortState::systemConsole:
      // Here the detail replaces the phrase instead of following it, so it has to name the device
      // by itself.
      text = (outcome.detail.empty() ? std::string("the system console")
                                     : escapedText(outcome.detail)) +
             std::string(kUntouched);
      break;
    case PortState::vanished:
      text = "vanished during the run" + inParentheses(outcome);
      break;
    case PortState::unsupported:
      text = "the line settings asked for cannot be set" + std::string(kUntouched);
      break;
    case PortState::failed:
      text = withDetail("cannot be opened", outcome, ": ");
      break;
  }
  for (const std::string& note : outcome.notes) text += "; " + escapedText(note);
  return text;
}

std::string reasonLine(ComPort port, const PortOutcome& outcome) {
  std::string line = portName(port);
  if (!outcome.device.empty()) line += " (" + escapedText(outcome.device) + ")";
  return line + ": " + describeOutcome(outcome);
}

std::string escapedText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    // Where char is signed, 0xE9 would widen to a negative int and %02X would print FFFFFFE9; the
    // unsigned copy keeps it at two digits.
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += c;
    } else {
      // Room for the backslash, the x, two hex digits and the terminating null.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      shown += hex;
    }
  }
  return shown;
}

}  // namespace modemcheck
