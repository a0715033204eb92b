#include "app/answer_wait_budget.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "app/identification.h"
#include "app/line_test_record.h"
#include "console/settle_pause.h"

namespace modemcheck {
namespace {

constexpr double kPause = SettlePause::kTicksPerPause * SettlePause::kTick;  // 0.906 s
// A read that hears nothing idles one second, counted in hundredths.
constexpr double kIdleRead = 1.01;

// The probe of one named port: its four passes of three pauses each (the first waits out the
// interval the skipped passes of the ports before started), and the answers read at 300 to
// 9600 baud, the echo and OK of a good modem.
constexpr double kProbe = 12 * kPause + 0.6;
// The tests up to ATA: two pauses as the port opens, four around the result settings, two
// around ATS7 and one before ATA; the answers to those commands at the modem's speed.
constexpr double kBeforeAnswer = 9 * kPause + 0.1;
// After the wait for NO CARRIER: the read that runs past the wait's end, four pauses around
// ATH0 and AT &F, the 10-second settle with DTR dropped, then the DTR test's four pauses.
constexpr double kAfterWaitPauses = 8 * kPause + 10.0;
// The reads after the wait: ATH0, AT &F, the DTR drop and the last ATH0, each of a good modem
// well inside its idle second.
constexpr double kAfterWaitReads = 0.2;
// A modem that fails the carrier test is waited for this much beyond its answer wait.
constexpr double kFailingExtra = 5.0;
// With no caller on the line any answer wait ends in NO CARRIER; a longer one than this only
// makes the check slower.
constexpr double kLongestChosen = 10.0;

}  // namespace

int answerWaitWithin(double boundSeconds) {
  const double fixed = kProbe + kBeforeAnswer + kIdleRead + kAfterWaitPauses + kAfterWaitReads;
  const double fits = std::floor(boundSeconds - kBoundSpare - fixed - kFailingExtra);
  return static_cast<int>(std::clamp(fits, 1.0, kLongestChosen));
}

double carrierWaitWithin(double secondsLeft, bool identify, bool lineTest) {
  // The modem has already shown it is not the good one the answer wait was chosen for: each of
  // the reads after the wait may idle its whole second.
  double rest = kIdleRead + kAfterWaitPauses + 4 * kIdleRead;
  if (identify) rest += kPause + static_cast<double>(std::size(kIdentityCommands)) * kIdleRead;
  // The line test: DTR's settle, six commands each after a quiet line and with its answer, and
  // the dial's wait for dial tone.
  if (lineTest) {
    rest +=
        kLineDtrSettle + 6 * (kLineQuietLimit + kIdleRead) + kLineDialToneWait + kLineAnswerMargin;
  }
  return secondsLeft - kBoundSpare - rest;
}

}  // namespace modemcheck
