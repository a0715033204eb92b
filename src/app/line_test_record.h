#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace modemcheck {

// The line test, asked after the other steps: the modem takes the telephone line off hook with a
// dial that dials no number (ATDT;) and says whether it heard dial tone. Plain data for the
// reports, and the timing every step of it keeps.

// The dial-tone wait set with ATS6 (seconds): the 2 of most modems' factory setting and one more
// for a slow exchange. The dial's answer is read within it and the margin after it.
inline constexpr int kLineDialToneWait = 3;
inline constexpr double kLineAnswerMargin = 1.5;
// Before each command the line must have been quiet this long (what is still coming of an earlier
// answer is dropped meanwhile), but no longer than the limit for a device that keeps sending.
inline constexpr double kLineQuietGuard = 0.2;
inline constexpr double kLineQuietLimit = 1.0;
// DTR is back up this long before the first command: the DTR test leaves it dropped.
inline constexpr double kLineDtrSettle = 0.3;
inline constexpr std::size_t kLineAnswerTextLimit = 64;
// The longest the line test takes with a modem that answers each setting: DTR's settle, the
// guard before six commands, each command and its answer at 300 baud, and the dial's wait.
inline constexpr double kLineTestLongest =
    kLineDtrSettle + 6 * kLineQuietGuard + 6 * 0.35 + kLineDialToneWait + kLineAnswerMargin;

struct LineTestRecord {
  enum class Verdict {
    dialTone,    // OK to the dial: a line is there
    noDialTone,  // NO DIALTONE: no line, or a dead one
    busy,        // BUSY: a line is there, in use
    notRun,      // the modem cannot tell, or answered something else
  };
  Verdict verdict = Verdict::notRun;
  // ERROR to ATX4: the modem has no result codes for dial tone, so it cannot tell.
  bool cannotTell = false;
  // The command whose answer decided ("ATDT;", or the setting refused before the dial), the
  // result word recognised in its answer (empty when none came) and the answer as the response
  // reader kept it (spaces trimmed, at most kLineAnswerTextLimit characters).
  std::string command;
  std::string answer;
  std::string answerText;
  std::int16_t responseCode = 0;
  bool dialled = false;  // the modem was taken off hook (and hung up after)
  int dialToneWait = kLineDialToneWait;

  bool passed() const { return verdict == Verdict::dialTone || verdict == Verdict::busy; }
  bool failed() const { return verdict == Verdict::noDialTone; }
};

// The line the check shows for the verdict, as the screen says the other tests' verdicts.
inline std::string lineTestVerdictText(const LineTestRecord& record) {
  using Verdict = LineTestRecord::Verdict;
  switch (record.verdict) {
    case Verdict::dialTone:
      return "Telephone Line Test Successful : DIAL TONE";
    case Verdict::busy:
      return "Telephone Line Test Successful : BUSY, the line is in use";
    case Verdict::noDialTone:
      return "Telephone Line Test FAILED : NO DIAL TONE !!!!!";
    case Verdict::notRun:
      break;
  }
  if (record.cannotTell) return "Telephone Line Test not run : the modem cannot detect dial tone";
  if (record.answer.empty()) return "Telephone Line Test not run : no answer to " + record.command;
  return "Telephone Line Test not run : " + record.answer + " to " + record.command;
}

}  // namespace modemcheck
