/*
 * Turns the screen model's callbacks into terminal bytes, gathered in pending_ and sent when the
 * operation ends. onOperationStart() takes the terminal over if needed, the change callbacks
 * append to pending_, and onOperationEnd() places the cursor, flushes and registers the bytes that
 * would reset the terminal from there. state_ gates this path: outside Active the change callbacks
 * do nothing. cursorRow_ and cursorColumn_ hold where the terminal's cursor is believed to be, so
 * moves can be skipped, and go to 0 whenever that is uncertain.
 */
#include "console/terminal/terminal_renderer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <string_view>
#include <utility>

#include "console/terminal/write_all.h"
#include "process/emergency_restore.h"

namespace modemcheck {

std::optional<TerminalSize> terminalSize(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return std::nullopt;
  if (size.ws_col == 0 || size.ws_row == 0) return std::nullopt;
  return TerminalSize{size.ws_col, size.ws_row};
}

char terminalGlyph(unsigned char code) {
  return code >= 32 && code <= 126 ? static_cast<char>(code) : '?';
}

TerminalRenderer::TerminalRenderer(ScreenModel& model, int fd, TerminalSequences sequences)
    : model_(model), sequences_(std::move(sequences)), fd_(fd) {
  model_.setObserver(this);
}

TerminalRenderer::TerminalRenderer(ScreenModel& model, int fd, Clock& clock,
                                   TerminalSequences sequences)
    : TerminalRenderer(model, fd, std::move(sequences)) {
  // Without a descriptor of its own the renderer stays on the caller's fd and clock_ stays null,
  // which makes both flushes use the plain writeAll().
  ownFd_ = ownOutputDescriptor(fd);
  if (ownFd_ >= 0) {
    fd_ = ownFd_;
    clock_ = &clock;
  }
}

TerminalRenderer::~TerminalRenderer() {
  // restore() still reads the model's size and cursor and writes through fd_, so it comes before
  // detaching and closing. The model must therefore outlive the renderer.
  restore();
  model_.setObserver(nullptr);
  if (ownFd_ >= 0) ::close(ownFd_);
}

void TerminalRenderer::onOperationStart() {
  if (state_ != State::Active) takeOver();
}

void TerminalRenderer::takeOver() {
  const int height = model_.height();
  pending_ += sequences_.resetModes;
  pending_ += sequences_.hideCursor;
  pending_ += sequences_.autowrapOff;
  pending_ += sequences_.scrollRegion(1, height - 1);
  pending_ += sequences_.eraseScreen;
  cursorShown_ = false;
  cursorRow_ = cursorColumn_ = 0;
  // Must be set before the loop below, since onPut() drops everything while the state is not
  // Active.
  state_ = State::Active;
  // The model as it stands before this operation (blank at the start of a run).
  for (int row = 1; row <= height; ++row) {
    for (int column = 1; column <= model_.width(); ++column) {
      unsigned char code = model_.at(row, column);
      // Blanks are skipped because the erase above already left them on the screen.
      if (code != ' ') onPut(row, column, code);
    }
  }
}

void TerminalRenderer::hideWhileDrawing() {
  if (cursorShown_ && !sequences_.hideCursor.empty()) {
    pending_ += sequences_.hideCursor;
    cursorShown_ = false;
  }
}

// Writing "AB" at row 5, column 10 sends one move: after the A, onPut() counts the cursor on to
// column 11, so the B needs none. A stored 0 matches no real position and forces the move.
void TerminalRenderer::moveTo(int row, int column) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  pending_ += sequences_.cursorTo(row, column);
  cursorRow_ = row;
  cursorColumn_ = column;
}

void TerminalRenderer::onClear() {
  if (state_ != State::Active) return;
  hideWhileDrawing();
  pending_ += sequences_.eraseScreen;
  if (sequences_.eraseMovesCursor) cursorRow_ = cursorColumn_ = 0;
}

void TerminalRenderer::onScrollUp() {
  if (state_ != State::Active) return;
  hideWhileDrawing();
  const int bottom = model_.height() - 1;
  if (bottom >= 2 && sequences_.hasScrollRegion()) {
    // A line feed at the bottom margin scrolls the region; the cursor stays at row H-1, column 1
    // (with or without a carriage return added by the tty).
    moveTo(bottom, 1);
    pending_ += sequences_.scrollForward;
  } else if (bottom >= 2) {
    redrawRegion();
  } else if (!sequences_.eraseLine.empty()) {
    // A region of one row, which terminals refuse as a margin: scrolling it is blanking it.
    moveTo(1, 1);
    pending_ += sequences_.eraseLine;
  } else {
    redrawRegion();
  }
}

// Each row ends with the cursor position unknown, so the next one starts with a fresh cursorTo().
void TerminalRenderer::redrawRegion() {
  // The model has scrolled already: every cell of rows 1..H-1 is written as it now reads.
  for (int row = 1; row < model_.height(); ++row) {
    for (int column = 1; column <= model_.width(); ++column)
      onPut(row, column, model_.at(row, column));
  }
}

void TerminalRenderer::onPut(int row, int column, unsigned char code) {
  if (state_ != State::Active) return;
  if (sequences_.lastCellScrolls && row == model_.height() && column == model_.width()) return;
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
      pending_ += sequences_.showCursor;
      cursorShown_ = true;
    }
  } else if (cursorShown_ && !sequences_.hideCursor.empty()) {
    pending_ += sequences_.hideCursor;
    cursorShown_ = false;
  }
  flush();
  // Renewed after each operation because the reset bytes contain the cursor position and the
  // model's height as they are now.
  registerReset(true);
}

void TerminalRenderer::flush() {
  if (pending_.empty()) return;
  // Emptied before writing: waiting through the clock can throw when the run ends, and a restore()
  // during unwinding must not send these bytes a second time.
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
  // Whatever could not be written in time is dropped, not kept for a later flush.
  pending_.clear();
}

std::string TerminalRenderer::resetBytes(bool withCursorMove) const {
  std::string bytes;
  if (withCursorMove) {
    // The region comes before the cursor move, since setting it may move the cursor.
    bytes += sequences_.fullRegion(model_.height());
    bytes += sequences_.autowrapOn;
    bytes += sequences_.cursorTo(model_.row(), model_.cursorColumn());
  } else {
    // The full region is already set, and setting it moves the cursor.
    bytes += sequences_.autowrapOn;
  }
  bytes += sequences_.showCursor;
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
  // Forgotten only after the flush, so the registered reset stays in place while the bytes are
  // being written.
  forgetResetBytes();
  cursorShown_ = true;
  cursorRow_ = cursorColumn_ = 0;
  state_ = State::Restored;
}

void TerminalRenderer::suspend() {
  if (state_ != State::Active) return;
  restore();
  // Set only when the terminal was really given back here, so resume() does not take over one that
  // was idle, in raw text or already restored.
  suspended_ = true;
}

void TerminalRenderer::resume() {
  if (!suspended_ && state_ != State::Active) return;
  suspended_ = false;
  takeOver();
  // No model operation is running, so the end of one is played by hand to place the cursor, flush
  // and register the reset.
  onOperationEnd();
}

void TerminalRenderer::beginRawText() {
  if (state_ != State::Active) return;
  pending_ += sequences_.fullRegion(model_.height());
  pending_ += sequences_.autowrapOn;
  pending_ += sequences_.cursorTo(model_.row(), model_.cursorColumn());
  flush();
  cursorRow_ = cursorColumn_ = 0;
  state_ = State::RawText;
  // From here on text moves the cursor without the model knowing, and a reset with a cursor move
  // would jump back into that text.
  registerReset(false);
}

}  // namespace modemcheck
