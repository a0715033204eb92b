#include "app/modem_check.h"

namespace modemcheck {
namespace {

// ResponseCode of the two answers to a dial that are verdicts besides OK.
constexpr std::int16_t kResponseNoDialTone = 7;
constexpr std::int16_t kResponseBusy = 8;

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  std::string kept = text.substr(first, text.find_last_not_of(' ') - first + 1);
  if (kept.size() > kLineAnswerTextLimit) kept.resize(kLineAnswerTextLimit);
  return kept;
}

}  // namespace

void ModemCheck::dropEarlierAnswers() {
  // What the modem still sends of an earlier answer (the rest of an echo, a late result) would
  // be read as the answer to the next command: wait for the line to be quiet first.
  const ClockDeadline limit = console_.deadlineAfter(kLineQuietLimit);
  ClockDeadline quiet = console_.deadlineAfter(kLineQuietGuard);
  for (;;) {
    if (serial_.serialHasData() != 0) {
      serial_.serialGetByte();
      quiet = console_.deadlineAfter(kLineQuietGuard);
      if (!console_.clockReached(limit)) continue;
    }
    if (console_.clockReached(quiet) || console_.clockReached(limit)) return;
    console_.sleepUntilReached(quiet.hundredths < limit.hundredths ? quiet : limit,
                               serial_.wakeSource());
  }
}

void ModemCheck::askLine(std::string_view command) {
  dropEarlierAnswers();
  sendCommand(command);
  readModemResponse();
}

void ModemCheck::dialForDialTone() {
  dropEarlierAnswers();
  LineOffHook = true;
  sendCommand("ATDT;");
  // The modem is silent while it listens for dial tone, up to S6; each read gives up after an
  // idle second, so the reads go on until an answer or the end of the wait.
  const ClockDeadline answerBy = console_.deadlineAfter(kLineDialToneWait + kLineAnswerMargin);
  readBound_ = answerBy;
  ResponseCode = kResponseNone;
  while (ResponseCode == kResponseNone && !console_.clockReached(answerBy)) readModemResponse();
  readBound_.reset();
}

void ModemCheck::testLine() {
  using Verdict = LineTestRecord::Verdict;
  LineTestRecord record;
  Record.lineTestBegun = true;
  showResponses_ = false;
  serial_.serialWatchCarrier(0);
  serial_.serialSetDtr(1);
  console_.pauseFor(kLineDtrSettle);

  // Echo off first: the reader finds a digit anywhere in a line, so an echoed ATX4 would read as
  // ERROR. Its own answer decides nothing.
  askLine("ATE0");
  // A decision made before the dial: the command it was made on, and what came.
  auto settle = [&](const char* command) {
    record.command = command;
    record.responseCode = ResponseCode;
    record.answer = ResponseCode != kResponseNone ? ResultWords[ResponseCode - 1] : "";
    record.answerText = trimmed(ResponseText);
  };
  askLine("ATX4");
  if (ResponseCode != kResponseOk) {
    settle("ATX4");
    record.cannotTell = ResponseCode == kResponseError;
  } else {
    const std::string setWait = "ATS6=" + std::to_string(kLineDialToneWait);
    askLine(setWait);
    if (ResponseCode != kResponseOk) {
      settle(setWait.c_str());
    } else {
      dialForDialTone();
      record.dialled = true;
      settle("ATDT;");
      if (ResponseCode == kResponseOk) record.verdict = Verdict::dialTone;
      if (ResponseCode == kResponseNoDialTone) record.verdict = Verdict::noDialTone;
      if (ResponseCode == kResponseBusy) record.verdict = Verdict::busy;
      askLine("ATH0");
      LineOffHook = false;
    }
  }
  // The modem's own settings back, as after the carrier test.
  askLine("AT &F");
  showResponses_ = true;

  printLine(lineTestVerdictText(record));
  Record.lineTest = record;
}

}  // namespace modemcheck
