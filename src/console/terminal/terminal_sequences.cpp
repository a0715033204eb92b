#include "console/terminal/terminal_sequences.h"

#include <unistd.h>

#include <string_view>

// ncurses' low-level terminfo library (tinfo): the entry for TERM and its strings, nothing of
// curses itself. Its header defines a macro for every capability's long name, so it comes last
// and this file uses none of those names.
#include <term.h>

namespace modemcheck {

class TerminalSequences::Entry {
 public:
  explicit Entry(TERMINAL* terminal) : terminal_(terminal) {}
  ~Entry() {
    // del_curterm also clears cur_term when it is this entry.
    del_curterm(terminal_);
  }
  Entry(const Entry&) = delete;
  Entry& operator=(const Entry&) = delete;

  std::string expand(const std::string& format, int first, int second) const {
    set_curterm(terminal_);
    const char* expanded = tiparm(format.c_str(), first, second);
    return expanded == nullptr ? std::string() : withoutPadding(expanded);
  }

  // A string capability, empty when the terminal lacks it.
  std::string text(const char* name) const {
    set_curterm(terminal_);
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return {};
    return withoutPadding(value);
  }

  bool flag(const char* name) const {
    set_curterm(terminal_);
    return tigetflag(name) > 0;
  }

  // Delays ("$<5>") are for real terminals on slow lines; the program writes to emulators and
  // consoles, and a delay left in would reach the screen as text.
  static std::string withoutPadding(std::string_view text) {
    std::string kept;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text.compare(i, 2, "$<") == 0) {
        const std::size_t end = text.find('>', i);
        if (end != std::string_view::npos) {
          i = end;
          continue;
        }
      }
      kept.push_back(text[i]);
    }
    return kept;
  }

 private:
  TERMINAL* terminal_;
};

namespace {

std::string vt100CursorTo(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string vt100Region(int top, int bottom) {
  return "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
}

}  // namespace

TerminalSequences TerminalSequences::vt100() {
  TerminalSequences sequences;
  sequences.vt100_ = true;
  sequences.resetModes = "\x1b[0m\x1b[4l\x1b[?6l";  // attributes, insert, origin
  sequences.hideCursor = "\x1b[?25l";
  sequences.showCursor = "\x1b[?25h";
  sequences.autowrapOff = "\x1b[?7l";
  sequences.autowrapOn = "\x1b[?7h";
  sequences.eraseScreen = "\x1b[2J";  // the cursor does not move
  sequences.eraseLine = "\x1b[2K";
  sequences.scrollForward = "\n";
  return sequences;
}

std::optional<TerminalSequences> TerminalSequences::forTerminal(const char* term) {
  if (term == nullptr || *term == '\0') return vt100();
  int status = 0;
  // With no current entry, setupterm reads a new one instead of handing back the current one
  // when its name is the same: every Entry owns its own.
  TERMINAL* previous = set_curterm(nullptr);
  // No terminfo entry for the name (or no terminfo at all) leaves nothing to draw with.
  if (setupterm(term, STDOUT_FILENO, &status) != 0 || status != 1) {
    // A failed setupterm may still leave the entry it began as the current one.
    if (TERMINAL* begun = set_curterm(previous); begun != nullptr) del_curterm(begun);
    return std::nullopt;
  }
  auto entry = std::make_shared<Entry>(cur_term);
  set_curterm(previous);

  const std::string address = entry->text("cup");
  const std::string clearScreen = entry->text("clear");
  const std::string eraseBelow = entry->text("ed");
  if (address.empty() || (clearScreen.empty() && eraseBelow.empty()) || entry->flag("hc") ||
      entry->flag("gn")) {
    return std::nullopt;
  }
  const std::string region = entry->text("csr");
  // A terminal that addresses its cursor, sets its scrolling region and hides its cursor in the
  // VT100 way takes every sequence the renderer has always written.
  if (entry->expand(address, 0, 0) == vt100CursorTo(1, 1) &&
      entry->expand(address, 23, 79) == vt100CursorTo(24, 80) && !region.empty() &&
      entry->expand(region, 0, 23) == vt100Region(1, 24) && entry->text("civis") == "\x1b[?25l") {
    return vt100();
  }

  TerminalSequences sequences;
  sequences.entry_ = entry;
  sequences.addressFormat_ = address;
  sequences.regionFormat_ = region;
  sequences.resetModes = entry->text("sgr0") + entry->text("rmir");
  sequences.hideCursor = entry->text("civis");
  sequences.showCursor = entry->text("cnorm");
  if (sequences.hideCursor.empty() || sequences.showCursor.empty()) {
    sequences.hideCursor.clear();
    sequences.showCursor.clear();
  }
  sequences.autowrapOff = entry->text("rmam");
  sequences.autowrapOn = entry->text("smam");
  if (sequences.autowrapOff.empty() || sequences.autowrapOn.empty()) {
    sequences.autowrapOff.clear();
    sequences.autowrapOn.clear();
  }
  sequences.lastCellScrolls =
      sequences.autowrapOff.empty() && entry->flag("am") && !entry->flag("xenl");
  sequences.eraseScreen =
      !clearScreen.empty() ? clearScreen : entry->expand(address, 0, 0) + eraseBelow;
  sequences.eraseMovesCursor = true;
  const std::string scrollForward = entry->text("ind");
  if (!scrollForward.empty()) sequences.scrollForward = scrollForward;
  sequences.eraseLine = entry->text("el");  // at column 1 it erases the whole row
  return sequences;
}

std::string TerminalSequences::cursorTo(int row, int column) const {
  if (vt100_) return vt100CursorTo(row, column);
  return entry_->expand(addressFormat_, row - 1, column - 1);
}

std::string TerminalSequences::scrollRegion(int top, int bottom) const {
  if (vt100_) return vt100Region(top, bottom);
  if (regionFormat_.empty()) return {};
  return entry_->expand(regionFormat_, top - 1, bottom - 1);
}

std::string TerminalSequences::fullRegion(int height) const {
  if (vt100_) return "\x1b[r";  // also homes the cursor
  return scrollRegion(1, height);
}

}  // namespace modemcheck
