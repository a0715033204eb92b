#pragma once

#include <cstddef>
#include <string>

namespace modemcheck {

// Gathers the characters a modem hears in command state into command lines: waits for the "AT"
// (or "at") prefix, keeps what follows until the end-of-line character, and recognises "A/"
// (repeat the last line). The buffer holds kCapacity characters like a real modem's; a longer
// line is reported as an overflow when it ends instead of growing the buffer.
class CommandLineAssembler {
 public:
  static constexpr std::size_t kCapacity = 40;

  enum class Outcome {
    Pending,   // nothing to carry out yet
    Line,      // a line ended; its commands are in line()
    Repeat,    // "A/": carry out the previous line again
    Overflow,  // a line ended that did not fit the buffer
  };

  Outcome take(char c, char endOfLine, char backspace);

  // The commands after "AT" of the line that just ended, spaces removed.
  const std::string& line() const { return line_; }

 private:
  enum class Stage { Idle, SawA, InLine };
  Stage stage_ = Stage::Idle;
  char attention_ = 'A';  // the case of the A seen, so that only "AT" and "at" count
  std::string line_;
  bool overflow_ = false;
};

}  // namespace modemcheck
