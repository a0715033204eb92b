#include "app/modem_check.h"
#include "console/model/text.h"

namespace modemcheck {
namespace {

// A device that streams result-word characters without ever ending a line must not grow the
// text without bound; the newest characters are the ones that can still complete a result.
constexpr std::size_t kResponseTextLimit = 1024;

}  // namespace

void ModemCheck::classifyChar(int code) {
  if (code == 13) {
    CharClass = kCharLineEnd;
  } else if (code == 32 || (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) {
    CharClass = kCharKept;
  } else {
    CharClass = kCharIgnored;
  }
}

void ModemCheck::matchResponse() {
  for (std::size_t index = 0; index < ResultWords.size(); ++index) {
    if (textPosition(ResponseText, ResultWords[index]) > 0 ||
        textPosition(ResponseText, ResultDigits[index]) > 0) {
      ResponseCode = static_cast<std::int16_t>(index + 1);
      return;
    }
  }
  ResponseCode = kResponseNone;
}

void ModemCheck::readModemResponse() {
  ClockDeadline limit = console_.deadlineAfter(kResponseReadLimit);
  if (readBound_ && readBound_->hundredths < limit.hundredths) limit = *readBound_;
  for (;;) {
    ResponseText.clear();
    ResponseCode = kResponseNone;
    CharClass = kCharIgnored;
    ClockDeadline idle = console_.deadlineAfter(1.0);
    bool overLimit = false;
    for (;;) {
      overLimit = console_.clockPassed(limit);
      if (!overLimit && serial_.serialHasData() != 0) {
        if (ResponseText.size() >= kResponseTextLimit) {
          // The text is full: a result already in it is decided now, before the cut loses it.
          matchResponse();
          if (ResponseCode != kResponseNone) break;
          // Drop the older half at once, so a flood costs a copy per 512 bytes, not per byte.
          ResponseText.erase(0, kResponseTextLimit / 2);
        }
        int code = serial_.serialGetByte();
        classifyChar(code);
        // A modem ends each line with CR LF, and the LF hides the CR from the check below once
        // both were waiting together; the idle second restarts at the CR itself, or a result
        // read in the same burst as its line end could be cut at the old deadline and lost.
        if (CharClass == kCharLineEnd) idle = console_.deadlineAfter(1.0);
        if (CharClass != kCharIgnored)
          ResponseText += CharClass == kCharLineEnd ? ' ' : static_cast<char>(code);
        continue;
      }
      matchResponse();
      if (overLimit || console_.clockPassed(idle) || ResponseCode != kResponseNone ||
          CharClass == kCharLineEnd)
        break;
      // Nothing waiting: sleep until a byte arrives or the idle second is over.
      ClockDeadline wake = idle.hundredths < limit.hundredths ? idle : limit;
      console_.sleepUntilPassed(wake, serial_.wakeSource());
    }
    if (ResponseCode != kResponseNone) {
      if (!showResponses_) return;
      printLine();
      printPart("Modem Response:  ");
      printPart(ResponseText);
      printLine();
      return;
    }
    if (CharClass != kCharLineEnd || overLimit) return;
    // A line ended without a result (an echo, an empty line): read the next one.
  }
}

}  // namespace modemcheck
