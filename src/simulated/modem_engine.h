#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

#include "simulated/at_command_parser.h"
#include "simulated/command_line_assembler.h"
#include "simulated/modem_profile.h"
#include "simulated/modem_results.h"
#include "simulated/modem_settings.h"
#include "simulated/paced_output.h"

namespace modemcheck {

// What goes on inside the modem, on whatever clock its caller reads. Nothing runs by itself:
// advanceTo() plays every event that has come due (a byte finishing its way in, the end of the
// carrier wait) in the order it happened, so the caller must bring it up to date before it hands
// over anything new.
class ModemEngine {
 public:
  explicit ModemEngine(ModemProfile profile);

  void advanceTo(double now);

  // Bytes the computer sent at `now`; each is heard when it has crossed the line. At a speed the
  // modem does not understand they are noise and are lost.
  void receive(std::span<const std::uint8_t> bytes, double now);

  // The computer's port closed at `now` and dropped what it had not sent yet: the bytes still on
  // their way in are never heard.
  void dropInputAfter(double now);

  void setDtr(bool high, double now);
  void setLineSpeed(long baud) { lineBaud_ = baud; }
  long lineSpeed() const { return lineBaud_; }

  std::size_t takeOutput(std::span<std::uint8_t> into, double now) {
    return output_.take(into, now);
  }
  void discardOutput() { output_.discard(); }

  // The next moment something happens without further input; kNoDeadline when nothing will.
  double nextEvent(double now) const;

  bool carrierDetect() const;
  bool offHook() const { return offHook_; }
  bool answering() const { return state_ == State::Answering; }
  bool dialling() const { return state_ == State::Dialling; }
  const ModemSettings& settings() const { return settings_; }
  const ModemProfile& profile() const { return profile_; }

 private:
  // Answering and Dialling end by themselves at stateDeadline_, or early by a key or a DTR drop.
  enum class State { Command, Answering, Dialling };
  enum class Step { Next, EndOfLine, StartCall, Fail };

  void hear(std::uint8_t byte, double at);
  void runLine(const std::string& line, double at);
  Step apply(const AtCommand& command, std::string& info, double at);
  Step setFlag(const AtCommand& command, bool& flag);
  // `text` as information lines; Fail for a command the modem lacks (no text).
  Step answerWith(std::string_view text, std::string& info);
  Step setLevel(const AtCommand& command, int& level, int highest);
  Step applyRegister(const AtCommand& command, std::string& info);
  Step startDialling(const AtCommand& command, double at);
  void endDialling(double at);
  void stopAnswering(ResultCode result, double at);
  // The earliest of the results the modem sends on its own (a RING, the result after an OK).
  void playOwnResult();
  void reset();
  void report(ResultCode result, double at);
  void sendReply(const std::string& bytes, double at);

  ModemProfile profile_;
  ModemSettings settings_;
  CommandLineAssembler assembler_;
  std::string lastLine_;
  PacedOutput output_;
  std::deque<TimedByte> input_;  // on their way in, in order of arrival
  double inputFreeAt_ = 0.0;
  long lineBaud_;
  State state_ = State::Command;
  double nextRingAt_;                    // the profile's ringEvery from power-up; kNoDeadline: none
  double afterOkAt_;                     // when the second result after an OK starts
  ResultCode afterOk_ = ResultCode::Ok;  // what that result is
  double stateDeadline_ = 0.0;
  // What the dial that is under way ends with at stateDeadline_, and whether it then returns to
  // command mode off hook (a dial string ended by ";") or waits for a carrier.
  ResultCode dialResult_ = ResultCode::Ok;
  bool dialStaysInCommandMode_ = false;
  bool offHook_ = false;
  bool dtr_ = false;
};

}  // namespace modemcheck
