#pragma once

// A terminal renderer writing to libvterm, for the tests that check what a real terminal
// emulator shows.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vterm.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "console/model/screen_model.h"
#include "console/screen.h"
#include "console/terminal/terminal_renderer.h"

namespace modemcheck {

// A model, its facade and renderer, and a libvterm terminal of the same size behind a socket.
class VtermRig {
 public:
  VtermRig(int width, int height, int socketType = SOCK_STREAM,
           TerminalSequences sequences = TerminalSequences::vt100())
      : model(width, height) {
    EXPECT_EQ(::socketpair(AF_UNIX, socketType, 0, fds_), 0);
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    vt_ = vterm_new(height, width);
    vterm_set_utf8(vt_, 1);
    vtScreen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = &VtermRig::onTermProp;
    vterm_screen_set_callbacks(vtScreen_, &callbacks_, this);
    vterm_screen_reset(vtScreen_, 1);
    renderer = std::make_unique<TerminalRenderer>(model, fds_[1], std::move(sequences));
  }
  ~VtermRig() {
    renderer.reset();
    ::close(fds_[0]);
    ::close(fds_[1]);
    vterm_free(vt_);
  }

  // Everything the renderer wrote so far, fed to the terminal; returns the bytes.
  std::string pump() {
    std::string bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fds_[0], buffer, sizeof buffer, 0)) > 0;) {
      bytes.append(buffer, static_cast<std::size_t>(n));
      ++writes;
    }
    feed(bytes);
    return bytes;
  }
  // Bytes that reach the terminal from elsewhere (what was on it before, the fatal report).
  void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  char cell(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(vtScreen_, VTermPos{row - 1, column - 1}, &cell);
    if (cell.chars[0] == 0) return ' ';
    return cell.chars[0] < 128 ? static_cast<char>(cell.chars[0]) : '#';
  }
  std::string terminalRow(int row) const {
    std::string text;
    for (int column = 1; column <= model.width(); ++column) text.push_back(cell(row, column));
    return text;
  }
  std::string modelRow(int row) const {
    std::string text;
    for (unsigned char code : model.rowText(row)) text.push_back(terminalGlyph(code));
    return text;
  }
  // 1-based.
  std::pair<int, int> terminalCursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return {pos.row + 1, pos.col + 1};
  }

  // Every cell of the terminal equals the model's; reports the first rows that differ.
  ::testing::AssertionResult same() const {
    for (int row = 1; row <= model.height(); ++row) {
      if (terminalRow(row) != modelRow(row)) {
        return ::testing::AssertionFailure() << "row " << row << "\n  model:    |" << modelRow(row)
                                             << "|\n  terminal: |" << terminalRow(row) << "|";
      }
    }
    return ::testing::AssertionSuccess();
  }

  ScreenModel model;
  Screen screen{model};
  std::unique_ptr<TerminalRenderer> renderer;
  bool cursorVisible = true;  // a terminal starts with its cursor shown
  bool altScreenUsed = false;
  int writes = 0;
  int fds_[2] = {-1, -1};

 private:
  static int onTermProp(VTermProp prop, VTermValue* value, void* user) {
    auto* rig = static_cast<VtermRig*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) rig->cursorVisible = value->boolean != 0;
    if (prop == VTERM_PROP_ALTSCREEN && value->boolean) rig->altScreenUsed = true;
    return 1;
  }

  VTerm* vt_ = nullptr;
  VTermScreen* vtScreen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
};

}  // namespace modemcheck
