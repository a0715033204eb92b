/*
 * Picks AT command lines out of a stream one character at a time: take() moves from Idle through
 * SawA to InLine and back, and reports what the character completed.
 */
#include "simulated/command_line_assembler.h"

namespace modemcheck {
namespace {

bool isAttention(char c) {
  return c == 'A' || c == 'a';
}

}  // namespace

CommandLineAssembler::Outcome CommandLineAssembler::take(char c, char endOfLine, char backspace) {
  switch (stage_) {
    case Stage::Idle:
      if (isAttention(c)) {
        stage_ = Stage::SawA;
        attention_ = c;
      }
      return Outcome::Pending;
    case Stage::SawA:
      // The T must match the case of the A: 'T' - 'A' is 19, so 'a' (97) needs 't' (116), and "At"
      // falls back to Idle.
      if (c == attention_ + ('T' - 'A')) {
        stage_ = Stage::InLine;
        line_.clear();
        overflow_ = false;
      } else if (c == '/') {
        stage_ = Stage::Idle;
        return Outcome::Repeat;
      } else if (isAttention(c)) {
        attention_ = c;
      } else {
        stage_ = Stage::Idle;
      }
      return Outcome::Pending;
    case Stage::InLine:
      break;
  }
  // Tested before the filter below, which would drop a carriage return as a control character.
  if (c == endOfLine) {
    stage_ = Stage::Idle;
    return overflow_ ? Outcome::Overflow : Outcome::Line;
  }
  if (c == backspace) {
    if (!line_.empty()) line_.pop_back();
    return Outcome::Pending;
  }
  const auto code = static_cast<unsigned char>(c);
  if (c == ' ' || code < 0x20 || code == 0x7f) return Outcome::Pending;
  if (line_.size() < kCapacity) {
    line_.push_back(c);
  } else {
    overflow_ = true;
  }
  return Outcome::Pending;
}

}  // namespace modemcheck
