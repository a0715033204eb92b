// The terminal renderer against a real terminal emulator: libvterm is fed exactly the bytes the
// renderer writes, and every cell of its screen must match the model after every operation.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <csignal>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "console/model/screen_model.h"
#include "console/screen.h"
#include "console/terminal/terminal_renderer.h"
#include "process/emergency_restore.h"
#include "vterm_rig.h"

namespace modemcheck {
namespace {

// Cycles through 26 letters, so that a misplaced cell shows the wrong letter: when a text wraps at
// 80 columns, each cell is two letters further on than the one above it.
std::string letters(std::size_t count, char first = 'a') {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text.push_back(static_cast<char>(first + i % 26));
  return text;
}

using Step = std::function<void(Screen&)>;

// The operations whose rules are easiest to get wrong, sized to the screen.
std::vector<Step> namedSteps(int width, int height) {
  const auto w = static_cast<std::size_t>(width);
  // The order matters, because each step starts where the last one left the print position.
  // letters(w - 5), for example, leaves 5 columns free, too few for the 12 characters of the next
  // text.
  std::vector<Step> steps = {
      [](Screen& s) { s.screenClear(); },
      [](Screen& s) { s.screenPrint("Checking for modems", true); },
      [w](Screen& s) { s.screenPrint(letters(w), true); },           // ends in column W
      [w](Screen& s) { s.screenPrint(letters(w + 1, 'A'), true); },  // wraps one character
      [w](Screen& s) { s.screenPrint(letters(3 * w + 7), false); },  // wraps several rows
      [](Screen& s) { s.screenPrint("", true); },
      [w](Screen& s) { s.screenPrint(letters(w - 5), false); },
      [](Screen& s) { s.screenPrint("does not fit", false); },  // fit rule
      [](Screen& s) { s.screenPrint("Attempt FAILED !!\r", true); },
      [](Screen& s) { s.screenPrint("", true); },
      [](Screen& s) { s.screenPrint("", true); },
  };
  // Fill down to row H-1 and beyond: the region scrolls.
  for (int i = 0; i < height + 5; ++i) {
    // `i` is captured by value because the steps run after the loop has ended. The number makes
    // the rows differ, so that a scroll by a wrong amount shows.
    steps.push_back([i](Screen& s) { s.screenPrint("line " + std::to_string(i), true); });
  }
  // Row H lies below the scrolling region of rows 1..H-1. A line end there scrolls the region and
  // leaves row H as it is.
  steps.push_back([height](Screen& s) { s.screenLocate(height, 1); });
  steps.push_back([](Screen& s) { s.screenPrint("on the last row", true); });  // scrolls 1..H-1
  steps.push_back([w](Screen& s) { s.screenPrint(letters(w + 10), true); });
  steps.push_back([height, width](Screen& s) { s.screenLocate(height, width); });
  steps.push_back([](Screen& s) { s.screenPrint("Z", false); });  // last cell, no scroll
  steps.push_back([height](Screen& s) { s.screenLocate(height - 1, 1); });
  steps.push_back([w](Screen& s) { s.screenPrint(letters(w), false); });  // past the line end
  steps.push_back([](Screen& s) { s.screenPrint("", true); });
  // The text holds the sequence that clears a terminal. Passed through unchanged, it would wipe
  // cells that the model still has.
  steps.push_back(
      [](Screen& s) { s.screenPrint(std::string("\x01\x1b[2J\x7f\x9b\xff", 7), true); });
  steps.push_back([](Screen& s) { s.screenLocate(4, 15, 0); });
  steps.push_back([](Screen& s) { s.screenPrint("An Ok marks a useable PORT/MODEM", true); });
  steps.push_back([width](Screen& s) { s.screenLocate(11, width - 2); });
  steps.push_back([](Screen& s) { s.screenPrint("Ok", false); });
  steps.push_back([](Screen& s) { s.screenClear(); });
  steps.push_back([](Screen& s) { s.screenPrint("after the clear", false); });
  return steps;
}

void runNamedSteps(int width, int height) {
  VtermRig rig(width, height);
  // Puts text on the terminal before the renderer's first operation, so the first comparison fails
  // if any of it is left.
  rig.feed("$ modemcheck\r\nsomething the shell left\r\n");
  int index = 0;
  for (const Step& step : namedSteps(width, height)) {
    step(rig.screen);
    // Carries the renderer's bytes to the emulator, so it has to come between a step and its
    // comparison.
    rig.pump();
    ASSERT_TRUE(rig.same()) << "after step " << index;
    EXPECT_FALSE(rig.cursorVisible) << "after step " << index;
    ++index;
  }
  rig.renderer->restore();
  rig.pump();
  EXPECT_TRUE(rig.same());
  EXPECT_TRUE(rig.cursorVisible);
  // The shell goes on writing at the terminal's own cursor, so after the restore that has to stand
  // at the model's print position.
  EXPECT_EQ(rig.terminalCursor(), std::make_pair(rig.model.row(), rig.model.cursorColumn()));
  EXPECT_FALSE(rig.altScreenUsed);
}

TEST(RendererVterm, NamedSequenceOn80x25) {
  runNamedSteps(80, 25);
}
TEST(RendererVterm, NamedSequenceOn100x30) {
  runNamedSteps(100, 30);
}

// Random prints (with CR, LF and odd bytes), locates and clears, checked after every one.
void runRandomSteps(int width, int height, unsigned seed) {
  VtermRig rig(width, height);
  // The standard fixes the numbers mt19937 yields for a seed, so the seed and step in a failure
  // message lead back to the failing case.
  std::mt19937 random(seed);
  // Gives 0 to n, both included. n may be 0, but -1 would divide by zero.
  auto upTo = [&random](int n) {
    return static_cast<int>(random() % static_cast<unsigned>(n + 1));
  };
  for (int step = 0; step < 3000; ++step) {
    // Of 100 values 3 clear, 17 locate and 80 print. Ten of the printing ones allow a text of
    // three rows, which is 240 characters on 80 columns.
    const int kind = upTo(99);
    if (kind < 3) {
      rig.screen.screenClear();
    } else if (kind < 20) {
      rig.screen.screenLocate(1 + upTo(height - 1), 1 + upTo(width - 1));
    } else {
      std::string text;
      const int length = upTo(kind < 90 ? 40 : 3 * width);
      for (int i = 0; i < length; ++i) {
        // Of 100 values 3 give CR, 2 give LF, 1 gives a byte of any value, and 94 give visible
        // ASCII from '!' to '~' (33 to 126).
        const int pick = upTo(99);
        if (pick < 3) {
          text.push_back('\r');
        } else if (pick < 5) {
          text.push_back('\n');
        } else if (pick < 6) {
          text.push_back(static_cast<char>(random() % 256));
        } else {
          text.push_back(static_cast<char>('!' + random() % 94));
        }
      }
      rig.screen.screenPrint(text, upTo(1) == 1);
    }
    rig.pump();
    ASSERT_TRUE(rig.same()) << "seed " << seed << " step " << step;
  }
  rig.renderer->restore();
  rig.pump();
  EXPECT_TRUE(rig.same());
  EXPECT_TRUE(rig.cursorVisible);
  EXPECT_EQ(rig.terminalCursor(), std::make_pair(rig.model.row(), rig.model.cursorColumn()));
}

TEST(RendererVterm, RandomOperationsOn80x25) {
  // A fatal failure returns only from runRandomSteps, so the remaining seeds still run.
  for (unsigned seed : {1u, 2u, 3u}) runRandomSteps(80, 25, seed);
}
TEST(RendererVterm, RandomOperationsOn100x30) {
  runRandomSteps(100, 30, 7);
}
TEST(RendererVterm, RandomOperationsOnATinyScreen) {
  // The screen has 15 cells, so one text of 40 characters wraps and scrolls several times.
  runRandomSteps(5, 3, 11);
}
TEST(RendererVterm, RandomOperationsOnTwoRows) {
  // The scrolling region above the last row is a single row here, so each scroll replaces all of
  // it.
  runRandomSteps(4, 2, 13);
}

TEST(RendererVterm, TakesOverAtTheFirstOperationAndNotBefore) {
  VtermRig rig(80, 25);
  // Creating the renderer must write nothing, so a program that never draws leaves the terminal
  // alone.
  EXPECT_EQ(rig.pump(), "");
  EXPECT_FALSE(rig.renderer->active());
  rig.feed("left by the shell");
  rig.screen.screenLocate(3, 3);  // a locate is a screen operation too
  const std::string bytes = rig.pump();
  // These hide the cursor, turn autowrap off, limit scrolling to rows 1..24 and clear the screen.
  // `mode + 1` skips the escape byte, which would otherwise act on the terminal that shows the
  // failure message.
  for (const char* mode : {"\x1b[?25l", "\x1b[?7l", "\x1b[1;24r", "\x1b[2J"}) {
    EXPECT_NE(bytes.find(mode), std::string::npos) << mode + 1;
  }
  // These switch to the alternate screen, and leaving it would take the program's output away.
  for (const char* alternate : {"\x1b[?1049h", "\x1b[?1047h", "\x1b[?47h"}) {
    EXPECT_EQ(bytes.find(alternate), std::string::npos) << alternate + 1;
  }
  EXPECT_TRUE(rig.renderer->active());
  EXPECT_FALSE(rig.cursorVisible);
  EXPECT_TRUE(rig.same());
}

TEST(RendererVterm, NothingIsWrittenWhenTheScreenWasNeverUsed) {
  VtermRig rig(80, 25);
  // Neither restore() nor beginRawText() may touch a terminal that was never taken over.
  rig.renderer->restore();
  EXPECT_EQ(rig.pump(), "");
  rig.renderer->beginRawText();
  EXPECT_EQ(rig.pump(), "");
}

TEST(RendererVterm, OnlyPrintableAsciiAndEscapeSequencesReachTheTerminal) {
  VtermRig rig(80, 25);
  std::string all;
  for (int code = 0; code < 256; ++code) all.push_back(static_cast<char>(code));
  rig.screen.screenClear();
  rig.screen.screenPrint(all, true);
  rig.renderer->restore();
  // Read once at the end, so the bytes cover the takeover, the print and the restore.
  const std::string bytes = rig.pump();
  for (unsigned char byte : bytes) {
    // A line feed is allowed because the renderer scrolls with it. CR, tab and bytes from 127 up
    // must not get through, although the text held them all.
    EXPECT_TRUE((byte >= 32 && byte < 127) || byte == 0x1b || byte == '\n') << int{byte};
  }
  EXPECT_TRUE(rig.same());
}

TEST(RendererVterm, RestoreGivesBackTheFullRegionAndAutowrapAndKeepsTheContent) {
  VtermRig rig(80, 25);
  rig.screen.screenClear();
  for (int i = 1; i <= 30; ++i) rig.screen.screenPrint("row " + std::to_string(i), true);
  rig.screen.screenLocate(25, 1);
  rig.screen.screenPrint("bottom", false);
  rig.renderer->restore();
  rig.pump();
  EXPECT_TRUE(rig.same());
  // "bottom" fills columns 1 to 6, so the cursor stands in column 7.
  EXPECT_EQ(rig.terminalCursor(), std::make_pair(25, 7));
  EXPECT_TRUE(rig.cursorVisible);

  // A line feed on the last row now scrolls the whole screen, and a line wraps.
  rig.feed("\n");
  // With the region still at rows 1..24, a line feed on row 25 would scroll nothing and "bottom"
  // would stay where it was.
  EXPECT_EQ(rig.terminalRow(24).substr(0, 6), "bottom");
  // Starts in the last column: 'a' takes column 80, and with autowrap on 'b' goes to the start of
  // row 2.
  rig.feed("\x1b[1;80Hab");
  EXPECT_EQ(rig.cell(1, 80), 'a');
  EXPECT_EQ(rig.cell(2, 1), 'b');
}

TEST(RendererVterm, RestorePutsACursorPastTheLineEndInColumnW) {
  VtermRig rig(80, 25);
  rig.screen.screenClear();
  rig.screen.screenLocate(7, 1);
  rig.screen.screenPrint(letters(80), false);
  rig.renderer->restore();
  rig.pump();
  // The model's position is past column 80, where the terminal has no cell, so the cursor takes
  // the last column.
  EXPECT_EQ(rig.terminalCursor(), std::make_pair(7, 80));
  EXPECT_TRUE(rig.cursorVisible);
  EXPECT_TRUE(rig.same());
}

TEST(RendererVterm, RestoreIsIdempotent) {
  VtermRig rig(80, 25);
  rig.screen.screenClear();
  rig.screen.screenPrint("hello", false);
  rig.renderer->restore();
  // pump() returns what was written since its last call, so this also clears the way for the check
  // after the second restore.
  EXPECT_NE(rig.pump(), "");
  rig.renderer->restore();
  EXPECT_EQ(rig.pump(), "");
  rig.renderer.reset();  // the destructor restores too, and has nothing left to do
  EXPECT_EQ(rig.pump(), "");
}

TEST(RendererVterm, AnOperationAfterRestoreTakesTheTerminalOverAgain) {
  VtermRig rig(80, 25);
  rig.screen.screenClear();
  rig.screen.screenPrint("before", true);
  rig.renderer->restore();
  rig.pump();
  // The model knows nothing of this text, so the next operation has to redraw the screen and not
  // just add its own line.
  rig.feed("typed by someone\r\n");
  rig.screen.screenPrint("after", true);
  rig.pump();
  EXPECT_TRUE(rig.same());
  EXPECT_FALSE(rig.cursorVisible);
  // Enough lines to scroll, which goes wrong unless the takeover set the region again.
  for (int i = 0; i < 30; ++i) rig.screen.screenPrint("scrolling " + std::to_string(i), true);
  rig.pump();
  EXPECT_TRUE(rig.same());
}

TEST(RendererVterm, RawTextForTheFatalReportStaysBelowTheScreen) {
  VtermRig rig(80, 25);
  rig.screen.screenClear();
  rig.screen.screenPrint("Initialize MODEM on COM 1: at  300 Baud", true);
  rig.screen.screenPrint("Some text", false);
  rig.renderer->beginRawText();
  rig.pump();
  EXPECT_EQ(rig.terminalCursor(), std::make_pair(2, 10));
  EXPECT_FALSE(rig.renderer->active());
  // What reportFatalError writes.
  rig.feed("\r\nError 05 occurred in module TELVORAN at address 1234:ABCD\r\n");
  // The terminal was already given up in beginRawText(), so this must not pull the cursor back to
  // the model's position on row 2. It stays on row 4, below the report.
  rig.renderer->restore();
  rig.pump();
  EXPECT_EQ(rig.terminalRow(1).substr(0, 39), "Initialize MODEM on COM 1: at  300 Baud");
  EXPECT_EQ(rig.terminalRow(2).substr(0, 9), "Some text");
  EXPECT_EQ(rig.terminalRow(3).substr(0, 17), "Error 05 occurred");
  EXPECT_EQ(rig.terminalCursor(), std::make_pair(4, 1));
  EXPECT_TRUE(rig.cursorVisible);
  // The full region: a line feed on row 25 scrolls the whole screen.
  rig.feed("\x1b[25;1H\n");
  EXPECT_EQ(rig.terminalRow(2).substr(0, 17), "Error 05 occurred");
}

TEST(RendererVterm, RawTextFromTheLastRowsScrollsTheWholeScreen) {
  VtermRig rig(80, 25);
  rig.screen.screenClear();
  rig.screen.screenLocate(25, 1);
  rig.screen.screenPrint("last row", true);  // position: row 24, column 1
  rig.renderer->beginRawText();
  rig.pump();
  EXPECT_EQ(rig.terminalCursor(), std::make_pair(24, 1));
  // The report starts on row 25 (over its content, as on the original system) and its last line
  // end scrolls the whole screen, not the region of rows 1..24.
  rig.feed("\r\nError 05 occurred\r\n");
  // The report was written over row 25, and its own line end moved it up to row 24, which leaves a
  // blank row below.
  EXPECT_EQ(rig.terminalRow(24).substr(0, 17), "Error 05 occurred");
  EXPECT_EQ(rig.terminalRow(25), std::string(80, ' '));
  EXPECT_EQ(rig.terminalCursor(), std::make_pair(25, 1));
}

TEST(RendererVterm, AVisibleCursorFollowsThePrintPosition) {
  VtermRig rig(80, 25);
  rig.screen.screenClear();
  // The third argument 1 shows the cursor, and from then on the renderer has to bring it along
  // with each print.
  rig.screen.screenLocate(5, 10, 1);
  rig.pump();
  EXPECT_TRUE(rig.cursorVisible);
  EXPECT_EQ(rig.terminalCursor(), std::make_pair(5, 10));
  rig.screen.screenPrint("abc", false);
  rig.pump();
  EXPECT_TRUE(rig.cursorVisible);
  EXPECT_EQ(rig.terminalCursor(), std::make_pair(5, 13));
  rig.screen.screenPrint(letters(68), false);  // fills to column 80: past the line end
  rig.pump();
  // 13 + 68 gives position 81, but the cursor can go no further than column 80.
  EXPECT_EQ(rig.terminalCursor(), std::make_pair(5, 80));
  // The full row has not wrapped yet, so this line end leads to row 6 and not to row 7.
  rig.screen.screenPrint("", true);
  rig.pump();
  EXPECT_EQ(rig.terminalCursor(), std::make_pair(6, 1));
  EXPECT_TRUE(rig.same());
  rig.screen.screenLocate(1, 1, 0);
  rig.pump();
  EXPECT_FALSE(rig.cursorVisible);
}

TEST(RendererVterm, OneWritePerScreenOperation) {
  // SOCK_SEQPACKET keeps each write as a packet of its own, so writes can be counted; a stream
  // socket could run them together.
  VtermRig rig(80, 25, SOCK_SEQPACKET);
  const std::vector<Step> steps = namedSteps(80, 25);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const int before = rig.writes;
    steps[i](rig.screen);
    rig.pump();
    EXPECT_LE(rig.writes - before, 1) << "step " << i;
  }
  EXPECT_TRUE(rig.same());
}

TEST(RendererVterm, WriteErrorsAreIgnored) {
  // Writing to a socket that is shut down raises SIGPIPE, which would end the test program. When
  // it is ignored, the write just fails with an error.
  auto previous = std::signal(SIGPIPE, SIG_IGN);
  {
    // The inner block destroys the rig, and the renderer with it, while SIGPIPE is still ignored,
    // because the renderer's destructor restores too.
    VtermRig rig(80, 25);
    ::shutdown(rig.fds_[0], SHUT_RDWR);
    EXPECT_NO_THROW({
      rig.screen.screenClear();
      for (int i = 0; i < 40; ++i) rig.screen.screenPrint("into the void", true);
      rig.renderer->beginRawText();
      rig.renderer->restore();
    });
  }
  std::signal(SIGPIPE, previous);
}

TEST(RendererVterm, TheCrashHandlerBytesGiveTheTerminalBack) {
  VtermRig rig(80, 25);
  rig.screen.screenClear();
  rig.screen.screenPrint("some output", true);
  rig.screen.screenPrint("half a line", false);
  rig.pump();
  EXPECT_FALSE(rig.cursorVisible);
  emergencyRestore();  // as the crash handler would
  rig.pump();
  EXPECT_TRUE(rig.cursorVisible);
  // "half a line" has 11 characters, so the print position is column 12 of row 2.
  EXPECT_EQ(rig.terminalCursor(), std::make_pair(2, 12));
  EXPECT_TRUE(rig.same());
  // Writes over cells the model knows, so it has to come after the last call of same().
  rig.feed("\x1b[1;80Hab");  // autowrap is back
  EXPECT_EQ(rig.cell(2, 1), 'b');

  rig.renderer->restore();
  // Takes out what the normal restore wrote, so the last check sees only what emergencyRestore()
  // adds.
  rig.pump();
  emergencyRestore();  // forgotten after a normal restore
  EXPECT_EQ(rig.pump(), "");
}

TEST(TerminalSize, ReadsThePseudoTerminalsSize) {
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  // The slave can be opened only after grantpt and unlockpt on the master.
  int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  winsize size{};
  size.ws_col = 100;
  size.ws_row = 30;
  // Both ends share one window size, so a size set on the master is what the slave reports.
  ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
  auto found = terminalSize(slave);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->width, 100);
  EXPECT_EQ(found->height, 30);

  // 0 by 0 stands for a size that is not known, so it must give no result rather than an empty
  // screen.
  size.ws_col = 0;
  size.ws_row = 0;
  ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
  EXPECT_FALSE(terminalSize(slave).has_value());
  ::close(slave);
  ::close(master);
}

TEST(TerminalSize, NoneWhenNotATerminal) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A pipe has no window size to ask for, so the result has to be empty.
  EXPECT_FALSE(terminalSize(fds[1]).has_value());
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace modemcheck
