#pragma once

#include <memory>
#include <optional>
#include <string>

namespace modemcheck {

// The control sequences the renderer needs, for one kind of terminal. Every terminal the
// program has always been drawn on (xterm, tmux, screen and their kin) takes the VT100/ECMA-48
// forms below exactly as they have always been written; any other gets what its terminfo entry
// says. A sequence left empty is a capability the terminal lacks, and the renderer does without
// it: no scrolling region (the rows are redrawn instead), no cursor hiding, no autowrap switch.
class TerminalSequences {
 public:
  // The VT100-style sequences, as written by the renderer on every terminal so far.
  static TerminalSequences vt100();

  // For the terminal named by `term` (the value of TERM), from its terminfo entry. An unset or
  // empty TERM says nothing about the terminal: it gets vt100(). Nothing (plain line output)
  // for a terminal without an entry, and for one that cannot address its cursor or erase its
  // screen (dumb, a printing terminal).
  static std::optional<TerminalSequences> forTerminal(const char* term);

  // Whether these are the VT100-style sequences of vt100().
  bool isVt100() const { return vt100_; }

  std::string cursorTo(int row, int column) const;      // 1-based
  std::string scrollRegion(int top, int bottom) const;  // 1-based; empty when there is none
  bool hasScrollRegion() const { return vt100_ || !regionFormat_.empty(); }
  // Resets the region to the whole screen of `height` rows (may move the cursor).
  std::string fullRegion(int height) const;

  std::string resetModes;  // attributes, insert mode and origin mode back to normal
  std::string hideCursor;  // empty when the cursor cannot be hidden
  std::string showCursor;
  std::string autowrapOff;  // empty when autowrap cannot be switched
  std::string autowrapOn;
  std::string eraseScreen;           // erases every cell
  bool eraseMovesCursor = false;     // eraseScreen also moves the cursor (home)
  std::string eraseLine;             // erases the cursor's row; empty: the row is written blank
  std::string scrollForward = "\n";  // at the region's bottom row, scrolls the region up
  // Writing the last column wraps at once (autowrap that cannot be switched off, without the
  // deferred wrap): the bottom-right cell is never written, or the screen would scroll.
  bool lastCellScrolls = false;

 private:
  class Entry;  // the terminfo entry, kept for the parameterized strings

  bool vt100_ = false;
  std::string addressFormat_;  // terminfo's cup
  std::string regionFormat_;   // terminfo's csr; "" when there is none
  std::shared_ptr<Entry> entry_;
};

}  // namespace modemcheck
