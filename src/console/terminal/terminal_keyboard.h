#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "console/keys/key_decoder.h"
#include "console/keys/key_source.h"

namespace modemcheck {

// The keyboard behind a file descriptor, normally standard input.
//
// On a terminal the keyboard switches it to raw input for its lifetime: keys are not echoed,
// arrive one by one without waiting for Enter, and Ctrl+C, Ctrl+\, Ctrl+Z, Ctrl+S and Ctrl+Q are
// keys instead of signals or flow control. The terminal's sequences are decoded into key texts.
// Output processing is left as it was.
//
// On anything else (a file, a pipe) each byte is a key as it comes, and the end of the input is
// the end of the keys.
//
// The descriptor is not owned and its O_NONBLOCK flag is never changed: readiness is checked with
// a poll that does not wait.
class TerminalKeyboard : public KeySource {
 public:
  explicit TerminalKeyboard(int fd = 0);
  ~TerminalKeyboard() override;

  TerminalKeyboard(const TerminalKeyboard&) = delete;
  TerminalKeyboard& operator=(const TerminalKeyboard&) = delete;

  std::optional<std::string> takeKey(double now) override;
  bool atEnd() const override;
  bool isStream() const override { return !terminal_; }
  WakeSource wakeSource() const override {
    return {.fd = ended_ ? -1 : fd_, .nextEvent = decoder_.nextDeadline()};
  }

  // True when the descriptor is a terminal, decoded rather than read byte by byte.
  bool isTerminal() const { return terminal_; }

  // Gives the terminal its original settings back, discarding input not yet read. Later calls,
  // and the destructor after it, do nothing.
  void restore();

  // For a stop of the job: the original settings while stopped, raw input again after it.
  void suspend();
  void resume();

 private:
  std::optional<std::string> takeTerminalKey(double now);
  std::optional<std::string> takeStreamByte();
  // Reads what is there without waiting; 0 when nothing was. Notes the end of the input.
  std::size_t readAvailable(std::uint8_t* buffer, std::size_t size);

  int fd_;
  bool terminal_ = false;
  bool restorePending_ = false;
  bool suspended_ = false;
  bool ended_ = false;
  termios original_{};
  KeyDecoder decoder_;
};

}  // namespace modemcheck
