#pragma once

// console/terminal/: the terminal side of the console: raw mode and the keyboard, the renderer
// that mirrors the screen model on the terminal, the plain output for a non-terminal, and the
// one write helper. May include console/model, console/keys and process/.

#include <optional>
#include <string>

#include "clock/clock.h"
#include "console/model/screen_model.h"
#include "console/terminal/terminal_sequences.h"

namespace modemcheck {

struct TerminalSize {
  int width;
  int height;
};

// The size of the terminal on `fd` (TIOCGWINSZ); nullopt when `fd` is not a terminal or the
// terminal reports a size of 0.
std::optional<TerminalSize> terminalSize(int fd);

// How a cell's code is shown on the terminal: printable ASCII (32..126) as it is, every other code
// as '?', so that no control byte and no stray half of a multi-byte character ever reaches the
// terminal. The application prints only printable ASCII.
char terminalGlyph(unsigned char code);

// Makes a terminal show exactly what a ScreenModel holds, with the sequences of its kind
// (VT100-style unless told otherwise: xterm, the Linux console, tmux, screen). It attaches
// itself as the model's observer and mirrors every change as it happens, one write() per screen
// operation.
//
// The terminal is taken over at the first screen operation: attributes reset (the terminal's
// default colours stand for light grey on black), cursor hidden, autowrap off, origin and insert
// modes off, scrolling region rows 1..H-1, the screen cleared and the model's content drawn.
// Every character is written at an explicitly addressed position and the region is scrolled by a
// line feed at row H-1, so the terminal never decides a wrap or a scroll on its own. The
// alternate screen is never used. Write errors (EIO after a hang-up, EPIPE) are ignored. A
// terminal without a scrolling region gets the region's rows redrawn instead, one without
// cursor hiding keeps its cursor shown, and one that wraps at its last column at once never gets
// the bottom-right cell: its cells still read as the model's.
class TerminalRenderer : public ScreenObserver {
 public:
  TerminalRenderer(ScreenModel& model, int fd,
                   TerminalSequences sequences = TerminalSequences::vt100());
  // Writes through a non-blocking descriptor of its own on `fd` and waits for room through
  // `clock`: a terminal that takes nothing in (its emulator stopped) never keeps a termination
  // signal from ending the run, and the reset at the end waits for room a second at most.
  TerminalRenderer(ScreenModel& model, int fd, Clock& clock,
                   TerminalSequences sequences = TerminalSequences::vt100());
  ~TerminalRenderer() override;  // restore(), then detaches from the model

  TerminalRenderer(const TerminalRenderer&) = delete;
  TerminalRenderer& operator=(const TerminalRenderer&) = delete;

  // Gives the terminal back: full-screen scrolling region, autowrap on, the cursor at the model's
  // print position (column W while past the line end) and shown. The content stays. Idempotent;
  // does nothing when the terminal was never taken over. A later screen operation takes the
  // terminal over again (and redraws the model).
  void restore();

  // Before main writes the fatal-error report straight to the terminal: full-screen scrolling
  // region, autowrap on, the terminal cursor at the print position. The restore() after it only
  // shows the cursor, so the report stays readable below the screen's content.
  void beginRawText();

  // For a stop of the job: gives the terminal back as restore() does, and after the continue
  // resume() takes it over again and redraws the whole model. resume() also redraws a terminal
  // that was never given back (the job was stopped by SIGSTOP, and who knows what the terminal
  // shows now).
  void suspend();
  void resume();

  // Whether the terminal is taken over (between the first operation and restore/beginRawText).
  bool active() const { return state_ == State::Active; }

  void onOperationStart() override;
  void onOperationEnd() override;
  void onClear() override;
  void onScrollUp() override;
  void onPut(int row, int column, unsigned char code) override;

 private:
  enum class State { Idle, Active, RawText, Restored };

  void takeOver();
  void hideWhileDrawing();
  void moveTo(int row, int column);
  void redrawRegion();
  void flush();
  // The reset's flush: bounded, and never throwing, for it runs in the destructor too.
  void flushBeforeTheEnd() noexcept;
  static constexpr double kResetPatience = 1.0;
  // What restore() would send now; without the cursor move after beginRawText.
  std::string resetBytes(bool withCursorMove) const;
  void registerReset(bool withCursorMove) const;

  ScreenModel& model_;
  TerminalSequences sequences_;
  int fd_;
  int ownFd_ = -1;
  Clock* clock_ = nullptr;
  State state_ = State::Idle;
  std::string pending_;
  bool cursorShown_ = false;  // the terminal's cursor visibility as we last set it
  int cursorRow_ = 0;         // the terminal cursor's position; 0 when not known
  int cursorColumn_ = 0;
  bool suspended_ = false;
};

}  // namespace modemcheck
