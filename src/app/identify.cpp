#include <algorithm>
#include <cctype>

#include "app/modem_check.h"

namespace modemcheck {
namespace {

constexpr std::size_t kLabelWidth = 13;  // "AT+FCLASS=?" and two spaces
constexpr std::size_t kShownWidth = 79;  // one screen line, the last column left free

bool sameLetters(std::string_view left, std::string_view right) {
  return std::equal(left.begin(), left.end(), right.begin(), right.end(), [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) ==
           std::toupper(static_cast<unsigned char>(b));
  });
}

std::string trimmed(const std::string& text) {
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

ClockDeadline earlier(ClockDeadline left, ClockDeadline right) {
  return left.hundredths <= right.hundredths ? left : right;
}

// The answer on one screen line: its lines joined, cut to what fits after the label.
std::string shownAnswer(const IdentityAnswer& answer) {
  std::string text;
  if (answer.result == IdentityAnswer::Result::flooded) {
    text = "(the modem sends without end: no more questions)";
  } else {
    for (const std::string& line : answer.lines) text += (text.empty() ? "" : " / ") + line;
  }
  std::string label = answer.command;
  label.resize(kLabelWidth, ' ');
  const std::size_t room = kShownWidth - kLabelWidth;
  if (text.size() > room) text = text.substr(0, room - 3) + "...";
  return label + text;
}

}  // namespace

IdentityAnswer ModemCheck::readIdentityAnswer(const char* command) {
  IdentityAnswer answer;
  answer.command = command;
  // Whatever still waits from the tests answers no question of ours.
  while (serial_.serialHasData() != 0) serial_.serialGetByte();
  sendCommand(command);

  std::string line;
  std::size_t bytes = 0;
  // True once the line ended the answer (OK or ERROR).
  auto endLine = [&]() {
    const std::string text = trimmed(line);
    line.clear();
    if (text.empty() || sameLetters(text, answer.command)) return false;  // an echo
    if (text == "OK" || text == "ERROR") {
      answer.result = text == "OK" ? IdentityAnswer::Result::ok : IdentityAnswer::Result::error;
      return true;
    }
    if (answer.lines.size() < kIdentityLinesKept) answer.lines.push_back(text);
    return false;
  };
  const ClockDeadline limit = console_.deadlineAfter(kIdentityReadLimit);
  ClockDeadline idle = console_.deadlineAfter(1.0);
  for (;;) {
    if (serial_.serialHasData() != 0) {
      const int code = serial_.serialGetByte();
      if (++bytes > kIdentityByteLimit) {
        answer.result = IdentityAnswer::Result::flooded;
        return answer;
      }
      if (code == 13 || code == 10) {
        if (endLine()) return answer;
      } else if (code >= 32 && code < 127 && line.size() < kIdentityLineLimit) {
        // Printable ASCII only: nothing the device sends reaches the terminal as it came.
        line += static_cast<char>(code);
      }
      idle = console_.deadlineAfter(1.0);
      continue;
    }
    if (console_.clockPassed(idle)) {
      if (!endLine()) answer.result = IdentityAnswer::Result::noFinal;
      return answer;
    }
    if (console_.clockPassed(limit)) {
      // Bytes kept coming, never an idle second, never a result.
      answer.result = IdentityAnswer::Result::flooded;
      return answer;
    }
    console_.sleepUntilPassed(earlier(idle, limit), serial_.wakeSource());
  }
}

void ModemCheck::identifyModem() {
  printLine();
  printLine("Modem Identification");
  printLine();
  IdentificationRecord& record = Record.identification.emplace();
  // The DTR test leaves DTR down; a modem that follows it listens again once it is back up.
  serial_.serialSetDtr(1);
  console_.settlePause();
  bool anyShown = false;
  for (const char* command : kIdentityCommands) {
    record.answers.push_back(readIdentityAnswer(command));
    const IdentityAnswer& answer = record.answers.back();
    const bool flooded = answer.result == IdentityAnswer::Result::flooded;
    // A modem that says ERROR lacks the command: nothing to show.
    if (flooded || (answer.result != IdentityAnswer::Result::error && !answer.lines.empty())) {
      printLine(shownAnswer(answer));
      anyShown = true;
    }
    if (flooded) break;
  }
  if (!anyShown) printLine("The modem gave no identification");
  printLine();
}

}  // namespace modemcheck
