#pragma once

#include <optional>
#include <string>

#include "clock/clock.h"

namespace modemcheck {

// Where keys come from: a terminal, a redirected standard input, or a scripted keyboard.
// Key texts are one byte (the key's character) or two bytes (0 and a PC scan code).
class KeySource {
 public:
  virtual ~KeySource() = default;

  // The oldest key not yet taken, or nothing. Never waits. `now` is the monotonic time, used to
  // decide that a lone Escape is a key of its own.
  virtual std::optional<std::string> takeKey(double now) = 0;

  // True when the input has ended (a redirected standard input at its end) and no key is left.
  virtual bool atEnd() const = 0;

  // True when keys are read one byte at a time from input that is not a terminal: keyPoll then
  // waits for a byte instead of returning the empty text.
  virtual bool isStream() const = 0;

  // What ends a wait for a key: the terminal's descriptor, and the moment at which takeKey may
  // produce a key without further input (the end of the Escape timeout).
  virtual WakeSource wakeSource() const = 0;
};

}  // namespace modemcheck
