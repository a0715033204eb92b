#include "console/terminal/terminal_renderer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <string_view>

#include "console/terminal/write_all.h"
#include "process/emergency_restore.h"

namespace modemcheck {

namespace {

constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";
constexpr std::string_view kAutowrapOff = "\x1b[?7l";
constexpr std::string_view kAutowrapOn = "\x1b[?7h";
constexpr std::string_view kFullRegion = "\x1b[r";                  // also homes the cursor
constexpr std::string_view kResetModes = "\x1b[0m\x1b[4l\x1b[?6l";  // attributes, insert, origin
constexpr std::string_view kEraseScreen = "\x1b[2J";
constexpr std::string_view kEraseLine = "\x1b[2K";

std::string cursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

}  // namespace

std::optional<TerminalSize> terminalSize(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return std::nullopt;
  if (size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
  return TerminalSize{size.ws_col, size.ws_row};
}

char terminalGlyph(unsigned char code) {
  return code >= 32 && code <= 126 ? static_cast<char>(code) : '?';
}

TerminalRenderer::TerminalRenderer(ScreenModel& model, int fd) : model_(model), fd_(fd) {
  model_.setObserver(this);
}

TerminalRenderer::TerminalRenderer(ScreenModel& model, int fd, Clock& clock)
    : TerminalRenderer(model, fd) {
  ownFd_ = ownOutputDescriptor(fd);
  if (ownFd_ >= 0) {
    fd_ = ownFd_;
    clock_ = &clock;
  }
}

TerminalRenderer::~TerminalRenderer() {
  restore();
  model_.setObserver(nullptr);
  if (ownFd_ >= 0) ::close(ownFd_);
}

void TerminalRenderer::onOperationStart() {
  if (state_ != State::Active) takeOver();
}

void TerminalRenderer::takeOver() {
  const int height = model_.height();
  pending_ += kResetModes;
  pending_ += kHideCursor;
  pending_ += kAutowrapOff;
  pending_ += "\x1b[1;" + std::to_string(height - 1) + "r";
  pending_ += kEraseScreen;
  cursorShown_ = false;
  cursorRow_ = cursorColumn_ = 0;
  state_ = State::Active;
  // The model as it stands before this operation (blank at the start of a run).
  for (int row = 1; row <= height; ++row) {
    for (int column = 1; column <= model_.width(); ++column) {
      unsigned char code = model_.at(row, column);
      if (code != ' ') onPut(row, column, code);
    }
  }
}

void TerminalRenderer::hideWhileDrawing() {
  if (cursorShown_) {
    pending_ += kHideCursor;
    cursorShown_ = false;
  }
}

void TerminalRenderer::moveTo(int row, int column) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  pending_ += cursorTo(row, column);
  cursorRow_ = row;
  cursorColumn_ = column;
}

void TerminalRenderer::onClear() {
  if (state_ != State::Active) return;
  hideWhileDrawing();
  pending_ += kEraseScreen;  // the cursor does not move
}

void TerminalRenderer::onScrollUp() {
  if (state_ != State::Active) return;
  hideWhileDrawing();
  const int bottom = model_.height() - 1;
  if (bottom >= 2) {
    // A line feed at the bottom margin scrolls the region; the cursor stays at row H-1, column 1
    // (with or without a carriage return added by the tty).
    moveTo(bottom, 1);
    pending_ += '\n';
  } else {
    // A region of one row, which terminals refuse as a margin: scrolling it is blanking it.
    moveTo(1, 1);
    pending_ += kEraseLine;
  }
}

void TerminalRenderer::onPut(int row, int column, unsigned char code) {
  if (state_ != State::Active) return;
  hideWhileDrawing();
  moveTo(row, column);
  pending_ += terminalGlyph(code);
  // With autowrap off the cursor stays in column W; do not count on where exactly.
  if (column < model_.width()) {
    ++cursorColumn_;
  } else {
    cursorRow_ = cursorColumn_ = 0;
  }
}

void TerminalRenderer::onOperationEnd() {
  if (state_ != State::Active) return;
  if (model_.cursorVisible()) {
    moveTo(model_.row(), model_.cursorColumn());
    if (!cursorShown_) {
      pending_ += kShowCursor;
      cursorShown_ = true;
    }
  } else if (cursorShown_) {
    pending_ += kHideCursor;
    cursorShown_ = false;
  }
  flush();
  registerReset(true);
}

void TerminalRenderer::flush() {
  if (pending_.empty()) return;
  std::string bytes = std::move(pending_);
  pending_.clear();
  if (clock_ != nullptr) {
    writeAll(fd_, bytes, *clock_);
  } else {
    writeAll(fd_, bytes);
  }
}

void TerminalRenderer::flushBeforeTheEnd() noexcept {
  if (pending_.empty()) return;
  if (clock_ != nullptr) {
    writeBeforeTheEnd(fd_, pending_, *clock_, kResetPatience);
  } else {
    writeAll(fd_, pending_);
  }
  pending_.clear();
}

std::string TerminalRenderer::resetBytes(bool withCursorMove) const {
  std::string bytes;
  if (withCursorMove) {
    bytes += kFullRegion;
    bytes += kAutowrapOn;
    bytes += cursorTo(model_.row(), model_.cursorColumn());
  } else {
    bytes += kAutowrapOn;  // the full region is already set, and setting it moves the cursor
  }
  bytes += kShowCursor;
  return bytes;
}

void TerminalRenderer::registerReset(bool withCursorMove) const {
  std::string bytes = resetBytes(withCursorMove);
  registerResetBytes(fd_, bytes.data(), bytes.size());
}

void TerminalRenderer::restore() {
  if (state_ != State::Active && state_ != State::RawText) return;
  pending_ += resetBytes(state_ == State::Active);
  flushBeforeTheEnd();
  forgetResetBytes();
  cursorShown_ = true;
  cursorRow_ = cursorColumn_ = 0;
  state_ = State::Restored;
}

void TerminalRenderer::suspend() {
  if (state_ != State::Active) return;
  restore();
  suspended_ = true;
}

void TerminalRenderer::resume() {
  if (!suspended_ && state_ != State::Active) return;
  suspended_ = false;
  takeOver();
  onOperationEnd();
}

void TerminalRenderer::beginRawText() {
  if (state_ != State::Active) return;
  pending_ += kFullRegion;
  pending_ += kAutowrapOn;
  pending_ += cursorTo(model_.row(), model_.cursorColumn());
  flush();
  cursorRow_ = cursorColumn_ = 0;
  state_ = State::RawText;
  registerReset(false);
}

}  // namespace modemcheck
