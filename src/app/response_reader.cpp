#include "app/modem_check.h"
#include "console/text.h"

namespace mc {
namespace {

// A device that streams result-word characters without ever ending a line must not grow the
// text without bound; the newest characters are the ones that can still complete a result.
constexpr std::size_t kResponseTextLimit = 1024;

}  // namespace

void ModemCheck::classifyChar(int code) {
  if (code == 13) {
    CharClass = 99;
  } else if (code == 32 || (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) {
    CharClass = -1;
  } else {
    CharClass = 0;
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
  ResponseCode = 0;
}

void ModemCheck::readModemResponse() {
  for (;;) {
    ResponseText.clear();
    ResponseCode = 0;
    CharClass = 0;
    ClockDeadline idle = console_.deadlineAfter(1.0);
    for (;;) {
      if (serial_.serialHasData() != 0) {
        if (ResponseText.size() >= kResponseTextLimit) {
          // The text is full: a result already in it is decided now, before the cut loses it.
          matchResponse();
          if (ResponseCode > 0) break;
          // Drop the older half at once, so a flood costs a copy per 512 bytes, not per byte.
          ResponseText.erase(0, kResponseTextLimit / 2);
        }
        int code = serial_.serialGetByte();
        classifyChar(code);
        if (CharClass != 0) ResponseText += CharClass == 99 ? ' ' : static_cast<char>(code);
        continue;
      }
      matchResponse();
      if (console_.clockPassed(idle) || ResponseCode > 0 || CharClass == 99) break;
      // Nothing waiting: sleep until a byte arrives or the idle second is over.
      console_.sleepUntilPassed(idle, {serial_.waitFd(), serial_.nextEventTime()});
    }
    if (ResponseCode != 0) {
      printLine();
      printPart("Modem Response:  ");
      printPart(ResponseText);
      printLine();
      return;
    }
    if (CharClass != 99) return;
    // A line ended without a result (an echo, an empty line): read the next one.
  }
}

}  // namespace mc
