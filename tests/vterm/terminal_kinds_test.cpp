// The sequences for the kind of terminal TERM names: the terminals the program has always been
// drawn on keep their bytes exactly, others get their terminfo entry's sequences and still show
// the model's cells, and a terminal terminfo cannot draw on gets none.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

#include "console/terminal/terminal_sequences.h"
#include "vterm_rig.h"

namespace modemcheck {
namespace {

// Terminfo entries of our own, compiled with tic into a directory that TERMINFO names for the
// length of the test.
class OwnTerminfo {
 public:
  OwnTerminfo() {
    char pattern[] = "/tmp/mc-terminfo.XXXXXX";
    directory_ = ::mkdtemp(pattern);
    const std::string source = directory_ + "/entries.src";
    std::ofstream(source) << kEntries;
    const std::string command = "tic -x -o '" + directory_ + "' '" + source + "' 2>&1";
    compiled_ = std::system(command.c_str()) == 0;
    const char* previous = ::getenv("TERMINFO");
    if (previous != nullptr) previous_ = previous;
    ::setenv("TERMINFO", directory_.c_str(), 1);
  }
  ~OwnTerminfo() {
    if (previous_) {
      ::setenv("TERMINFO", previous_->c_str(), 1);
    } else {
      ::unsetenv("TERMINFO");
    }
    std::filesystem::remove_all(directory_);
  }
  bool compiled() const { return compiled_; }

 private:
  // mc-hvp addresses the cursor with HVP (CSI row;col f) and clears by homing first; mc-bare has
  // no scrolling region, no cursor hiding and no autowrap switch; mc-wraps also wraps at its
  // last column at once; mc-printer cannot address a cursor.
  static constexpr const char* kEntries =
      "mc-hvp|addresses with HVP,\n"
      "\tam, xenl, cols#80, lines#25,\n"
      "\tcup=\\E[%i%p1%d;%p2%df, csr=\\E[%i%p1%d;%p2%dr, clear=\\E[H\\E[2J, ed=\\E[J,\n"
      "\tel=\\E[K, civis=\\E[?25l, cnorm=\\E[?25h, rmam=\\E[?7l, smam=\\E[?7h,\n"
      "\tsgr0=\\E[m, ind=^J,\n"
      "mc-bare|no region and no modes,\n"
      "\tam, xenl, cols#80, lines#25,\n"
      "\tcup=\\E[%i%p1%d;%p2%dH, clear=\\E[H\\E[J$<50>, el=\\E[K, ind=^J,\n"
      "mc-wraps|wraps at the last column at once,\n"
      "\tam, cols#80, lines#25,\n"
      "\tcup=\\E[%i%p1%d;%p2%dH, clear=\\E[H\\E[J, el=\\E[K, ind=^J,\n"
      "mc-printer|a printing terminal,\n"
      "\thc, cols#80,\n";

  std::string directory_;
  std::optional<std::string> previous_;
  bool compiled_ = false;
};

// Every screen operation of a short run on a 10x4 screen (scrolling, hiding and showing the
// cursor, clearing) and the restore: the bytes a renderer with `sequences` writes.
std::string bytesOfAShortRun(TerminalSequences sequences) {
  int fds[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  {
    ScreenModel model(10, 4);
    Screen screen(model);
    TerminalRenderer renderer(model, fds[1], std::move(sequences));
    screen.screenClear();
    screen.screenPrint("Probe", true);
    for (int i = 0; i < 4; ++i) screen.screenPrint("line " + std::to_string(i), true);
    screen.screenLocate(2, 4, 0);
    screen.screenPrint("Ok", false);
    screen.screenLocate(4, 1, 1);
    screen.screenPrint("Press", false);
    screen.screenClear();
    screen.screenPrint("end", false);
    renderer.restore();
  }
  ::close(fds[1]);
  std::string bytes;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  return bytes;
}

// What the renderer has always written for that run.
constexpr std::string_view kVt100Bytes =
    "\x1b[0m\x1b[4l\x1b[?6l\x1b[?25l\x1b[?7l\x1b[1;3r\x1b[2J\x1b[2J\x1b[1;1HProbe\x1b[2;1Hline 0"
    "\x1b[3;1Hline 1\x1b[3;1H\nline 2\x1b[3;1H\nline 3\x1b[3;1H\n\x1b[2;4HOk\x1b[?25h\x1b[4;1H"
    "\x1b[?25lPress\x1b[?25h\x1b[?25l\x1b[2J\x1b[1;1H\x1b[?25h\x1b[?25lend\x1b[?25h\x1b[r"
    "\x1b[?7h\x1b[1;4H\x1b[?25h";

TEST(TerminalKinds, TheTerminalsDrawnOnSoFarGetTheSameBytes) {
  EXPECT_EQ(bytesOfAShortRun(TerminalSequences::vt100()), kVt100Bytes);
  for (const char* term : {"xterm", "xterm-256color", "tmux", "tmux-256color", "screen",
                           "screen-256color", "vt220", "rxvt"}) {
    SCOPED_TRACE(term);
    const auto sequences = TerminalSequences::forTerminal(term);
    ASSERT_TRUE(sequences.has_value());
    EXPECT_TRUE(sequences->isVt100());
    EXPECT_EQ(bytesOfAShortRun(*sequences), kVt100Bytes);
  }
}

TEST(TerminalKinds, WhatTermNames) {
  OwnTerminfo terminfo;
  ASSERT_TRUE(terminfo.compiled());
  enum class Kind { vt100, terminfo, none };
  struct Case {
    const char* term;  // null: TERM unset
    Kind kind;
  };
  const Case cases[] = {
      {nullptr, Kind::vt100},           // nothing known: as ever
      {"", Kind::vt100},                //
      {"dumb", Kind::none},             // no cursor addressing
      {"mc-no-such-term", Kind::none},  // no entry
      {"mc-printer", Kind::none},       // a printing terminal
      {"linux", Kind::terminfo},        // its cursor hiding differs
      {"vt100", Kind::terminfo},        // it cannot hide its cursor
      {"ansi", Kind::terminfo},         // no scrolling region
      {"mc-hvp", Kind::terminfo},
      {"mc-bare", Kind::terminfo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term == nullptr ? "(unset)" : c.term);
    const auto sequences = TerminalSequences::forTerminal(c.term);
    ASSERT_EQ(sequences.has_value(), c.kind != Kind::none);
    if (sequences) {
      EXPECT_EQ(sequences->isVt100(), c.kind == Kind::vt100);
    }
  }
}

TEST(TerminalKinds, TerminfoSequencesAreTheEntrysOwn) {
  OwnTerminfo terminfo;
  ASSERT_TRUE(terminfo.compiled());
  struct Case {
    const char* term;
    const char* present;  // a regular expression the bytes must match
    const char* absent;   // and one they must not
    bool lastCellScrolls;
  };
  const Case cases[] = {
      {"mc-hvp", "\x1b\\[1;3r", "\x1b\\[[0-9]+;[0-9]+H", false},                  // HVP, never CUP
      {"mc-bare", "\x1b\\[H\x1b\\[J", "\x1b\\[[0-9;]*r|\\?25|\\?7|\\$<", false},  // no padding
      {"mc-wraps", "\x1b\\[H\x1b\\[J", "\x1b\\[[0-9;]*r", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term);
    const auto sequences = TerminalSequences::forTerminal(c.term);
    ASSERT_TRUE(sequences.has_value());
    EXPECT_EQ(sequences->lastCellScrolls, c.lastCellScrolls);
    const std::string bytes = bytesOfAShortRun(*sequences);
    EXPECT_TRUE(std::regex_search(bytes, std::regex(c.present)));
    EXPECT_FALSE(std::regex_search(bytes, std::regex(c.absent)));
  }
}

// The operations of a run, checked cell by cell on libvterm after each, for entries whose
// sequences libvterm understands.
TEST(TerminalKinds, TerminfoSequencesShowTheModelsCells) {
  OwnTerminfo terminfo;
  ASSERT_TRUE(terminfo.compiled());
  for (const char* term : {"mc-hvp", "mc-bare", "linux"}) {
    SCOPED_TRACE(term);
    auto sequences = TerminalSequences::forTerminal(term);
    ASSERT_TRUE(sequences.has_value());
    VtermRig rig(80, 25, SOCK_STREAM, *sequences);
    rig.feed("$ modemcheck\r\nleft by the shell\r\n");
    Screen& screen = rig.screen;
    for (int i = 0; i < 40; ++i) {
      screen.screenPrint("Initialize MODEM on COM " + std::to_string(i % 4 + 1), true);
      rig.pump();
      ASSERT_TRUE(rig.same()) << "after line " << i;
    }
    screen.screenLocate(11, 18, 0);
    screen.screenPrint("Ok", false);
    screen.screenLocate(25, 1, 1);
    screen.screenPrint("Press Any Key to Continue", false);
    screen.screenLocate(24, 75);
    screen.screenPrint("a long line that wraps into the scrolling region", true);
    rig.pump();
    EXPECT_TRUE(rig.same());
    screen.screenClear();
    screen.screenPrint("after the clear", false);
    rig.pump();
    EXPECT_TRUE(rig.same());
    rig.renderer->restore();
    rig.pump();
    EXPECT_TRUE(rig.same());
    EXPECT_EQ(rig.terminalCursor(), std::make_pair(rig.model.row(), rig.model.cursorColumn()));
  }
}

}  // namespace
}  // namespace modemcheck
