#include "console/terminal/terminal_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "process/emergency_restore.h"

namespace modemcheck {
namespace {

// Small enough that keys pasted by the hundred mostly wait in the kernel, in order, rather than
// in the decoder.
constexpr std::size_t kReadChunk = 256;

bool hasInput(int fd) {
  pollfd request{fd, POLLIN, 0};
  return ::poll(&request, 1, 0) > 0 && request.revents != 0;
}

termios rawInput(termios settings) {
  settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // BRKINT would turn a line break into SIGINT even without ISIG; ISTRIP would cut 8-bit keys.
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | BRKINT | ISTRIP);
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  return settings;
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(int fd) : fd_(fd) {
  if (!::isatty(fd_) || ::tcgetattr(fd_, &original_) != 0) return;
  terminal_ = true;
  // Registered before the change, so a crash at any later moment still puts the terminal back.
  registerTermiosRestore(fd_, original_);
  termios raw = rawInput(original_);
  if (::tcsetattr(fd_, TCSANOW, &raw) == 0) {
    restorePending_ = true;
  } else {
    forgetTermiosRestore();
  }
}

TerminalKeyboard::~TerminalKeyboard() {
  restore();
}

void TerminalKeyboard::restore() {
  if (!restorePending_) return;
  restorePending_ = false;
  ::tcsetattr(fd_, TCSAFLUSH, &original_);
  forgetTermiosRestore();
}

void TerminalKeyboard::suspend() {
  if (!restorePending_) return;
  ::tcsetattr(fd_, TCSADRAIN, &original_);
  suspended_ = true;
}

void TerminalKeyboard::resume() {
  if (!restorePending_) return;
  suspended_ = false;
  termios raw = rawInput(original_);
  ::tcsetattr(fd_, TCSANOW, &raw);
}

std::optional<std::string> TerminalKeyboard::takeKey(double now) {
  return terminal_ ? takeTerminalKey(now) : takeStreamByte();
}

bool TerminalKeyboard::atEnd() const {
  return ended_ && !decoder_.hasKey() && !decoder_.hasPending();
}

std::optional<std::string> TerminalKeyboard::takeTerminalKey(double now) {
  if (!decoder_.hasKey()) {
    std::array<std::uint8_t, kReadChunk> buffer;
    std::size_t count = readAvailable(buffer.data(), buffer.size());
    decoder_.feed({buffer.data(), count}, now);
  }
  // A read may stop inside a sequence whose rest is already waiting. Finish it now: left for
  // later, its timeout could pass while the keys ahead of it are taken, and split it into keys.
  for (std::size_t i = 0; i < KeyDecoder::kMaxSequenceLength && decoder_.hasPending(); ++i) {
    std::uint8_t byte = 0;
    if (readAvailable(&byte, 1) == 0) break;
    decoder_.feed({&byte, 1}, now);
  }
  return decoder_.take(now);
}

std::optional<std::string> TerminalKeyboard::takeStreamByte() {
  // One byte per key and no read-ahead: what the run does not take stays in the input.
  std::uint8_t byte = 0;
  if (readAvailable(&byte, 1) == 0) return std::nullopt;
  return std::string(1, static_cast<char>(byte));
}

std::size_t TerminalKeyboard::readAvailable(std::uint8_t* buffer, std::size_t size) {
  if (ended_ || !hasInput(fd_)) return 0;
  ssize_t count = ::read(fd_, buffer, size);
  if (count > 0) return static_cast<std::size_t>(count);
  if (count < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
  // The end of a file or pipe, or a terminal that hung up (EIO).
  ended_ = true;
  return 0;
}

}  // namespace modemcheck
