/*
 * Plays the modem as a series of timed events on a clock that the caller supplies. Written bytes
 * wait in the input queue until they have crossed the line; then they are echoed, gathered into a
 * line, parsed and applied, and the replies go to the output queue with their own times. A call is
 * a state with a deadline, ended by that deadline, a key or a DTR drop. Callers run advanceTo()
 * before the other timed methods, because those act at the given moment without first working off
 * what was due earlier.
 */
#include "simulated/modem_engine.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "clock/clock.h"

namespace modemcheck {
namespace {

// How long after going off hook a modem that listens hears dial tone, and the busy tone's
// cadence.
constexpr double kDialToneHeardAfter = 1.0;
constexpr double kBusyHeardAfter = 2.5;

}  // namespace

// The other initialisers read the member, since the parameter has been moved from; profile_ must
// therefore stay declared before the members built from it. A ring interval of 0 or less means
// that the line never rings.
ModemEngine::ModemEngine(ModemProfile profile)
    : profile_(std::move(profile)),
      settings_(ModemSettings::factory(profile_)),
      output_(profile_.delivery, profile_.oneAtATimeGap),
      lineBaud_(profile_.initialBaud),
      nextRingAt_(profile_.ringEvery > 0 ? profile_.ringEvery : kNoDeadline),
      afterOkAt_(kNoDeadline) {}

// Works off one event per turn, the earliest first, and stamps it with its own time instead of
// `now`. One late call thus gives the same replies as many small ones. On a tie a call's deadline
// goes before a byte, and a byte before the modem's own results: a key that arrives exactly when
// an answer times out is heard in command state and does not abort the call.
void ModemEngine::advanceTo(double now) {
  for (;;) {
    const double giveUpAt = state_ != State::Command ? stateDeadline_ : kNoDeadline;
    const double heardAt = input_.empty() ? kNoDeadline : input_.front().at;
    const double ownAt = std::min(nextRingAt_, afterOkAt_);
    if (ownAt < giveUpAt && ownAt < heardAt && ownAt <= now) {
      playOwnResult();
    } else if (giveUpAt <= heardAt && giveUpAt <= now && dialling()) {
      endDialling(giveUpAt);
    } else if (giveUpAt <= heardAt && giveUpAt <= now) {
      // Nobody called, or the caller's carrier never came: S7 is over.
      stopAnswering(ResultCode::NoCarrier, giveUpAt);
    } else if (heardAt <= now) {
      const TimedByte timed = input_.front();
      input_.pop_front();
      hear(timed.byte, timed.at);
    } else {
      return;
    }
  }
}

void ModemEngine::receive(std::span<const std::uint8_t> bytes, double now) {
  // At a speed the modem does not understand the bytes are lost here, without even an echo.
  if (!profile_.answersAt.contains(lineBaud_)) return;
  for (const std::uint8_t byte : bytes) {
    // A byte starts when the line is free, so three bytes written together at time t, each taking
    // b seconds, are heard at t + b, t + 2b and t + 3b. This keeps input_ sorted by time, which
    // advanceTo() and dropInputAfter() rely on.
    inputFreeAt_ = std::max(now, inputFreeAt_) + byteSeconds(lineBaud_);
    input_.push_back({byte, inputFreeAt_});
  }
}

void ModemEngine::playOwnResult() {
  if (afterOkAt_ <= nextRingAt_) {
    const double at = afterOkAt_;
    afterOkAt_ = kNoDeadline;
    // This is RING or ERROR, never OK, so report() does not arm the timer again.
    report(afterOk_, at);
    output_.endReply();
    return;
  }
  const double at = nextRingAt_;
  // Moves on by one interval only, so that a long gap is replayed ring by ring: with a ring every
  // 5 s, a first look at 17 s plays those of 5, 10 and 15 s and leaves 20 s pending. Rings that go
  // unreported advance it as well.
  nextRingAt_ += profile_.ringEvery;
  // Off hook, or waiting for a carrier, the modem does not report the rings of the line.
  if (state_ == State::Command && !offHook_) {
    report(ResultCode::Ring, at);
    output_.endReply();
  }
}

void ModemEngine::dropInputAfter(double now) {
  while (!input_.empty() && input_.back().at > now) input_.pop_back();
  // Without this the next write would queue behind bytes that were just dropped.
  inputFreeAt_ = std::min(inputFreeAt_, now);
}

// The earliest moment at which anything can change without new input. It expects an engine already
// advanced to `now`; otherwise it may name a time that has passed.
double ModemEngine::nextEvent(double now) const {
  double next = output_.nextArrival(now);
  if (!input_.empty()) next = std::min(next, input_.front().at);
  if (state_ != State::Command) next = std::min(next, stateDeadline_);
  return std::min({next, nextRingAt_, afterOkAt_});
}

bool ModemEngine::carrierDetect() const {
  // There is never a caller, so DCD is active only where it does not follow the carrier.
  return profile_.carrierForcedOn || settings_.carrierMode == 0;
}

// Only the change from high to low counts. During a call, &D1 to &D3 all end it; in command state
// &D2 and &D3 hang up, and &D3 restores the factory settings in both cases.
void ModemEngine::setDtr(bool high, double now) {
  const bool dropped = dtr_ && !high;
  dtr_ = high;
  if (!dropped || profile_.behaviour == ModemBehaviour::Silent) return;
  if (profile_.dtrReaction == DtrReaction::Ignored || settings_.dtrMode == 0) return;
  if (state_ != State::Command) {
    // Before the report, so that the result goes out in the restored settings.
    if (settings_.dtrMode == 3) reset();
    stopAnswering(
        profile_.dtrReaction == DtrReaction::NoCarrier ? ResultCode::NoCarrier : ResultCode::Ok,
        now);
  } else if (settings_.dtrMode >= 2) {
    // A line taken with H1 is let go quietly: there is no call to report on.
    offHook_ = false;
    if (settings_.dtrMode == 3) reset();
  }
}

void ModemEngine::hear(std::uint8_t byte, double at) {
  if (profile_.behaviour == ModemBehaviour::Silent) return;
  if (state_ != State::Command) {
    // A key pressed while the modem dials or waits for a carrier aborts the call, as on real
    // modems; the key itself is swallowed.
    stopAnswering(ResultCode::NoCarrier, at);
    return;
  }
  const char c = static_cast<char>(byte);
  // Echoed before the line is carried out, so the end-of-line character of "ATE0" still comes back
  // and the echo precedes the reply.
  if (settings_.echo) output_.send(std::string_view(&c, 1), at, lineBaud_);
  // Kept from before the line runs: a command in it may change the end-of-line character, and the
  // comparison at the end must use the one that ended this line.
  const char endOfLine = settings_.endOfLine();
  switch (assembler_.take(c, endOfLine, settings_.backspace())) {
    case CommandLineAssembler::Outcome::Pending:
      break;
    case CommandLineAssembler::Outcome::Line:
      // Copied for a later "A/". A line that overflowed does not replace it.
      lastLine_ = assembler_.line();
      runLine(lastLine_, at);
      break;
    case CommandLineAssembler::Outcome::Repeat:
      runLine(lastLine_, at);
      // "A/" acts without an end-of-line character, so the check below would not close its reply.
      output_.endReply();
      break;
    case CommandLineAssembler::Outcome::Overflow:
      report(ResultCode::Error, at);
      break;
  }
  if (c == endOfLine) output_.endReply();
}

void ModemEngine::runLine(const std::string& line, double at) {
  switch (profile_.behaviour) {
    case ModemBehaviour::AnswersError:
      return report(ResultCode::Error, at);
    case ModemBehaviour::RingOnly:
      return report(ResultCode::Ring, at);
    case ModemBehaviour::NoCarrierOnly:
      return report(ResultCode::NoCarrier, at);
    case ModemBehaviour::Normal:
    case ModemBehaviour::Silent:
      break;
  }
  if (profile_.errorAt.contains(lineBaud_)) return report(ResultCode::Error, at);
  const auto commands = parseCommandLine(line);
  // A line that does not parse has no effect at all, unlike one whose commands fail: in "E0Q5V0"
  // the echo goes off, Q5 fails, and V0 is never reached. An empty line holds no commands and gets
  // OK.
  if (!commands) return report(ResultCode::Error, at);
  // Commands before a failing one keep their effect; the information lines they produced are
  // sent before the result, in the result mode they leave behind.
  std::string info;
  for (const AtCommand& command : *commands) {
    const Step step = apply(command, info, at);
    if (step == Step::Next) continue;
    sendReply(info, at);
    // No result yet: it comes from endDialling() or stopAnswering() once the call is decided.
    if (step == Step::StartCall) return;
    return report(step == Step::Fail ? ResultCode::Error : ResultCode::Ok, at);
  }
  sendReply(info, at);
  report(ResultCode::Ok, at);
}

// Carries out one command and tells runLine() how to go on. The profile's unsupported names are
// refused first, so it can take away any command below. A missing number counts as 0, which makes
// "H" hang up and "E" turn the echo off.
ModemEngine::Step ModemEngine::apply(const AtCommand& command, std::string& info, double at) {
  const std::string& name = command.name;
  if (profile_.unsupported.contains(name)) return Step::Fail;
  if (name == "S") return applyRegister(command, info);
  if (name == "E") return setFlag(command, settings_.echo);
  if (name == "V") return setFlag(command, settings_.verbal);
  if (name == "Q") return setFlag(command, settings_.quiet);
  // X2..X4 report dial tone and busy, which a modem that cannot hear them lacks.
  if (name == "X") return setLevel(command, settings_.resultSet, profile_.hearsLineTones ? 4 : 1);
  if (name == "L") return setLevel(command, settings_.speakerLevel, 3);
  if (name == "M") return setLevel(command, settings_.speakerMode, 3);
  if (name == "&C") return setLevel(command, settings_.carrierMode, 1);
  if (name == "&D") return setLevel(command, settings_.dtrMode, 3);
  if (name == "H") {
    if (command.number > 1) return Step::Fail;
    offHook_ = command.number == 1;
    return Step::Next;
  }
  if (name == "I") {
    if (command.number == 0) return answerWith(profile_.identification, info);
    auto found = profile_.information.find(command.number);
    return found == profile_.information.end() ? Step::Fail : answerWith(found->second, info);
  }
  // Other forms fall through to the refusal at the end, so "+GMI?" fails. An empty profile text
  // fails too, in answerWith().
  if (command.form == AtCommand::Form::Plain) {
    if (name == "+GMI") return answerWith(profile_.manufacturer, info);
    if (name == "+GMM") return answerWith(profile_.model, info);
    if (name == "+GMR") return answerWith(profile_.revision, info);
  }
  if (name == "+FCLASS" && command.form == AtCommand::Form::Test)
    return answerWith(profile_.faxClasses, info);
  if (name == "&F") {
    if (command.number != 0) return Step::Fail;
    // Unlike Z, this leaves the hook as it is.
    settings_ = ModemSettings::factory(profile_);
    return Step::Next;
  }
  if (name == "Z") {
    if (command.number > 1) return Step::Fail;
    reset();
    // The rest of the line is not carried out, and the OK is worded in the settings just restored.
    return Step::EndOfLine;
  }
  if (name == "A") {
    state_ = State::Answering;
    offHook_ = true;
    // Without a deadline, only a key or a DTR drop that the modem heeds ends the wait.
    stateDeadline_ = profile_.givesUpAnswering ? at + settings_.carrierWaitSeconds() : kNoDeadline;
    return Step::StartCall;
  }
  if (name == "D") return startDialling(command, at);
  return Step::Fail;
}

ModemEngine::Step ModemEngine::answerWith(std::string_view text, std::string& info) {
  if (text.empty()) return Step::Fail;
  // Each line of a text is an information line of its own.
  for (std::size_t start = 0; start <= text.size();) {
    // For "ab\ncd" the first turn takes 0 to 2 and the second 3 to 5; start then becomes 6, past
    // the size of 5, and the loop ends. A text that closes with a line break yields an empty last
    // line.
    std::size_t end = std::min(text.find('\n', start), text.size());
    info += infoText(text.substr(start, end - start), settings_);
    start = end + 1;
  }
  return Step::Next;
}

ModemEngine::Step ModemEngine::setFlag(const AtCommand& command, bool& flag) {
  if (command.number > 1) return Step::Fail;
  flag = command.number == 1;
  return Step::Next;
}

// Accepts 0 to `highest`; a refused number leaves the old level in place.
ModemEngine::Step ModemEngine::setLevel(const AtCommand& command, int& level, int highest) {
  if (command.number > highest) return Step::Fail;
  level = command.number;
  return Step::Next;
}

ModemEngine::Step ModemEngine::applyRegister(const AtCommand& command, std::string& info) {
  // Must precede the indexing below. The parser yields no negative numbers, so the upper bound is
  // enough.
  if (command.number >= ModemSettings::kRegisterCount) return Step::Fail;
  int& value = settings_.registers[static_cast<std::size_t>(command.number)];
  if (command.form == AtCommand::Form::Query) {
    char digits[8];
    // Padded to three digits: 7 is shown as "007".
    std::snprintf(digits, sizeof digits, "%03d", value);
    info += infoText(digits, settings_);
    return Step::Next;
  }
  if (command.value > ModemSettings::kMaxRegisterValue) return Step::Fail;
  value = command.value;
  return Step::Next;
}

// Settles the outcome at once and lets the deadline reveal it later. With X4 a working line is
// dialled after 1 s, a busy one gives BUSY after 2.5 s, and a dead one gives NO DIALTONE after the
// full dial tone wait. With X0 the modem notices none of this, so every line counts as dialled
// after that wait.
ModemEngine::Step ModemEngine::startDialling(const AtCommand& command, double at) {
  // X2 and X4 wait for dial tone, X3 and X4 hear busy; X0 and X1 wait S6 and dial blind.
  const bool hearsDialTone = settings_.resultSet == 2 || settings_.resultSet == 4;
  const bool hearsBusy = settings_.resultSet >= 3;
  const double dialToneWait = profile_.ownDialToneWait > 0
                                  ? profile_.ownDialToneWait
                                  : settings_.registers[ModemSettings::kDialToneWait];
  // The digits themselves play no part. The parser has removed spaces, so a ";" after a space
  // counts as well.
  dialStaysInCommandMode_ = command.dial.ends_with(';');
  // OK stands for "dialled" here; endDialling() decides whether it is ever reported.
  dialResult_ = ResultCode::Ok;
  double heardAfter = dialToneWait;
  switch (profile_.line) {
    case TelephoneLine::DialTone:
      if (hearsDialTone) heardAfter = kDialToneHeardAfter;
      break;
    case TelephoneLine::Dead:
      if (hearsDialTone) dialResult_ = ResultCode::NoDialTone;
      break;
    case TelephoneLine::Busy:
      if (hearsBusy) {
        dialResult_ = ResultCode::Busy;
        heardAfter = kBusyHeardAfter;
      } else if (hearsDialTone) {
        dialResult_ = ResultCode::NoDialTone;
      }
      break;
  }
  state_ = State::Dialling;
  offHook_ = true;
  stateDeadline_ = at + heardAfter;
  return Step::StartCall;
}

void ModemEngine::endDialling(double at) {
  // BUSY or NO DIALTONE ends the call and hangs up.
  if (dialResult_ != ResultCode::Ok) return stopAnswering(dialResult_, at);
  if (dialStaysInCommandMode_) {
    // The line stays taken until ATH0 or a DTR drop lets it go.
    state_ = State::Command;
    report(ResultCode::Ok, at);
    output_.endReply();
    return;
  }
  // The number is dialled; nobody answers with a carrier before S7 is over.
  state_ = State::Answering;
  // Counted from the end of dialling, not from the present: a number dialled at 11 s with a 30 s
  // carrier wait gives NO CARRIER at 41 s, however late the engine is advanced.
  stateDeadline_ = at + settings_.carrierWaitSeconds();
}

void ModemEngine::stopAnswering(ResultCode result, double at) {
  state_ = State::Command;
  offHook_ = false;
  report(result, at);
  // The end of a call comes without an end-of-line character, so the reply is closed here.
  output_.endReply();
}

// Leaves state_ alone: Z runs only in command state, and setDtr() ends a call itself.
void ModemEngine::reset() {
  settings_ = ModemSettings::factory(profile_);
  offHook_ = false;
}

void ModemEngine::report(ResultCode result, double at) {
  sendReply(resultText(result, settings_), at);
  if (result == ResultCode::Ok && profile_.afterOk != AfterOk::Nothing) {
    afterOk_ = profile_.afterOk == AfterOk::Ring ? ResultCode::Ring : ResultCode::Error;
    // An OK at 2 s with a delay of 0.5 s brings the extra result at 2.5 s. A second OK before then
    // replaces the pending one, so the two do not add up.
    afterOkAt_ = at + profile_.afterOkDelay;
  }
}

void ModemEngine::sendReply(const std::string& bytes, double at) {
  // The delay applies to replies only; the echo in hear() goes out without it.
  output_.send(bytes, at + profile_.processingDelay, lineBaud_);
}

}  // namespace modemcheck
