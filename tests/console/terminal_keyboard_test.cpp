/*
 * Checks the keyboard reader on a pseudo-terminal, a pipe and a file. On a terminal it sets raw
 * input for as long as it lives, then puts the earlier settings back; the test types into the
 * master side and takes keys from the slave side. takeKey gives one key, or nothing, and the time
 * passed to it decides when an unfinished escape sequence is given up. A pipe or file is read byte
 * by byte without decoding.
 */
#include "console/terminal/terminal_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "process/emergency_restore.h"
#include "support/pseudo_terminal.h"

namespace modemcheck {
namespace {

// Builds the two-character form of a decoded special key: a zero byte, then the code. The zero has
// to be given as a character in the list, since a C string would end at it.
std::string scan(int code) {
  return std::string{'\0', static_cast<char>(code)};
}

termios settingsOf(int fd) {
  termios settings{};
  EXPECT_EQ(::tcgetattr(fd, &settings), 0);
  return settings;
}

// A pseudo-terminal of the test's own; the keyboard reads its slave side, the test types into
// the master side.
class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_NOCTTY, here and for the slave, keeps the pair from becoming the controlling terminal of
    // the test process.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    // The slave can be opened only after access has been granted and the pair unlocked, in this
    // order.
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    const char* name = ::ptsname(master_);
    ASSERT_NE(name, nullptr);
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
  }

  void TearDown() override {
    // SetUp may have stopped before either side was open, and a test may close the master itself;
    // -1 marks what needs no close.
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
  }

  // Types `bytes` and waits (with a bound) until all of them can be read on the slave side, so
  // that the keyboard sees them as one batch however the kernel delivers them.
  void type(const std::string& bytes) {
    // Bytes not yet read are counted first, so a second call waits just for its own bytes.
    int before = unread();
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // Looks up to 5000 times with 1 ms between, so a lost byte ends in a failed check after some
    // seconds and not in a hang.
    for (int i = 0; i < 5000 && unread() < before + static_cast<int>(bytes.size()); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(unread(), before + static_cast<int>(bytes.size()));
  }

  int unread() const {
    int count = 0;
    // In canonical mode Linux counts only finished lines here, so a test must create the keyboard,
    // which turns that mode off, before it types.
    EXPECT_EQ(::ioctl(slave_, FIONREAD, &count), 0);
    return count;
  }

  int master_ = -1;
  int slave_ = -1;
};

TEST_F(PseudoTerminal, RawInputWhileAliveAndOriginalSettingsAfter) {
  const termios original = settingsOf(slave_);
  ASSERT_TRUE(original.c_lflag & ICANON) << "a new pty starts in canonical mode";
  {
    TerminalKeyboard keyboard(slave_);
    EXPECT_TRUE(keyboard.isTerminal());
    EXPECT_FALSE(keyboard.isStream());
    EXPECT_FALSE(keyboard.atEnd());
    EXPECT_EQ(keyboard.wakeSource().fd, slave_);

    const termios raw = settingsOf(slave_);
    // Without these flags the terminal neither echoes nor gathers lines, and control bytes such as
    // Ctrl+C make no signal but arrive as input.
    for (tcflag_t flag : {ECHO, ICANON, ISIG, IEXTEN}) EXPECT_EQ(raw.c_lflag & flag, 0u) << flag;
    // With ICRNL off, Enter arrives as a carriage return; with IXON off, Ctrl+S and Ctrl+Q do not
    // stop and start output.
    for (tcflag_t flag : {IXON, ICRNL, INLCR}) EXPECT_EQ(raw.c_iflag & flag, 0u) << flag;
    // A read returns as soon as one byte is there, with no timer.
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(raw.c_oflag, original.c_oflag) << "output processing is the renderer's";
  }
  modemcheck::testing::expectSameTermios(original, settingsOf(slave_));
}

TEST_F(PseudoTerminal, OriginalSettingsAreRegisteredForACrashOnlyWhileAlive) {
  const termios original = settingsOf(slave_);
  forgetResetBytes();
  {
    TerminalKeyboard keyboard(slave_);
    // While the keyboard lives, the emergency path must bring back the settings from before raw
    // mode.
    emergencyRestore();
    modemcheck::testing::expectSameTermios(original, settingsOf(slave_));
  }
  termios changed = original;
  // Echo is switched off so that a restore from a registration left behind would show: it would
  // switch echo on again.
  changed.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &changed), 0);
  emergencyRestore();
  EXPECT_EQ(settingsOf(slave_).c_lflag & ECHO, 0u) << "the registration outlived the keyboard";
}

TEST_F(PseudoTerminal, ExplicitRestoreIsFinal) {
  const termios original = settingsOf(slave_);
  termios later = original;
  // These settings differ from the original, so a second restore or a destructor that writes the
  // original again would be noticed.
  later.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  {
    TerminalKeyboard keyboard(slave_);
    keyboard.restore();
    modemcheck::testing::expectSameTermios(original, settingsOf(slave_));
    ASSERT_EQ(::tcsetattr(slave_, TCSANOW, &later), 0);
    keyboard.restore();
  }
  modemcheck::testing::expectSameTermios(later, settingsOf(slave_));
}

// volatile sig_atomic_t is the type the language lets a signal handler write while other code
// reads it.
volatile std::sig_atomic_t signalsSeen = 0;
void countSignal(int) {
  signalsSeen = signalsSeen + 1;
}

TEST_F(PseudoTerminal, InterruptAndFlowControlBytesAreKeys) {
  const int watched[] = {SIGINT, SIGQUIT, SIGTSTP};
  struct sigaction counting {};
  counting.sa_handler = countSignal;
  struct sigaction saved[3]{};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(::sigaction(watched[i], &counting, &saved[i]), 0);
  signalsSeen = 0;

  std::vector<std::string> keys;
  {
    TerminalKeyboard keyboard(slave_);
    // Ctrl+C, Ctrl+\, Ctrl+Z, Ctrl+S, Ctrl+Q, Enter.
    type("\x03\x1c\x1a\x13\x11\r");
    while (auto key = keyboard.takeKey(0.0)) keys.push_back(*key);
  }
  // The earlier signal actions go back before the results are checked.
  for (int i = 0; i < 3; ++i) ::sigaction(watched[i], &saved[i], nullptr);

  EXPECT_EQ(keys, (std::vector<std::string>{"\x03", "\x1c", "\x1a", "\x13", "\x11", "\r"}));
  EXPECT_EQ(signalsSeen, 0);
}

TEST_F(PseudoTerminal, PastedKeysComeOutOnceEachInOrder) {
  TerminalKeyboard keyboard(slave_);
  std::string pasted;
  // The codes run from 33 to 122, all printable and none an Escape, and neighbours differ, so a
  // lost, doubled or swapped key shows.
  for (int i = 0; i < 300; ++i) pasted.push_back(static_cast<char>('!' + i % 90));
  type(pasted);
  for (std::size_t i = 0; i < pasted.size(); ++i) {
    auto key = keyboard.takeKey(0.0);
    ASSERT_TRUE(key) << "key " << i;
    ASSERT_EQ(*key, pasted.substr(i, 1)) << "key " << i;
  }
  EXPECT_EQ(keyboard.takeKey(0.0), std::nullopt);
}

TEST_F(PseudoTerminal, SequencesStayWholeAcrossReadsWhileKeysAreTakenSlowly) {
  TerminalKeyboard keyboard(slave_);
  std::string held;
  // 450 bytes for 150 keys. If a read ends inside a sequence, the second that passes before the
  // next call must not turn its beginning into a lone Escape.
  for (int i = 0; i < 150; ++i) held += "\x1b[A";
  type(held);
  // A second of other work between keys: far longer than the Escape timeout.
  double now = 0.0;
  for (int i = 0; i < 150; ++i, now += 1.0) {
    auto key = keyboard.takeKey(now);
    ASSERT_TRUE(key) << "key " << i;
    ASSERT_EQ(*key, scan(72)) << "key " << i;
  }
  EXPECT_EQ(keyboard.takeKey(now), std::nullopt);
}

TEST_F(PseudoTerminal, SequenceSplitAcrossTwoWritesIsOneKey) {
  TerminalKeyboard keyboard(slave_);
  type("\x1b[1");
  EXPECT_EQ(keyboard.takeKey(0.0), std::nullopt);
  // The sequence began at time 0.0, so the deadline equals the timeout itself.
  EXPECT_DOUBLE_EQ(keyboard.wakeSource().nextEvent, KeyDecoder::kEscapeTimeout);
  type("5~");
  // The rest arrives before the deadline and completes the sequence; after that no deadline is
  // left.
  EXPECT_EQ(keyboard.takeKey(0.01), scan(63));
  EXPECT_EQ(keyboard.takeKey(0.01), std::nullopt);
  EXPECT_EQ(keyboard.wakeSource().nextEvent, kNoDeadline);
}

TEST_F(PseudoTerminal, LoneEscapeComesOutAtTheDeadline) {
  TerminalKeyboard keyboard(slave_);
  type("\x1b");
  EXPECT_EQ(keyboard.takeKey(0.0), std::nullopt);
  // The deadline itself counts as reached, so a caller that wakes exactly then gets the key.
  EXPECT_EQ(keyboard.takeKey(keyboard.wakeSource().nextEvent), "\x1b");
}

TEST_F(PseudoTerminal, HangUpEndsTheKeys) {
  TerminalKeyboard keyboard(slave_);
  ::close(master_);
  // Keeps TearDown from closing the master a second time.
  master_ = -1;
  EXPECT_EQ(keyboard.takeKey(0.0), std::nullopt);
  EXPECT_TRUE(keyboard.atEnd());
  // After the end there is no descriptor left to wait on; poll skips negative ones.
  EXPECT_EQ(keyboard.wakeSource().fd, -1);
}

TEST(StreamKeyboard, PipeBytesAreKeysAsTheyComeThenTheEnd) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  TerminalKeyboard keyboard(ends[0]);
  EXPECT_FALSE(keyboard.isTerminal());
  EXPECT_TRUE(keyboard.isStream());
  EXPECT_EQ(keyboard.wakeSource().fd, ends[0]);
  EXPECT_EQ(keyboard.wakeSource().nextEvent, kNoDeadline);

  const std::string bytes = "a\x1b[A\x7f";
  ASSERT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // The arrow sequence is not decoded here: Escape, [ and A come out as three keys.
  for (char c : bytes) EXPECT_EQ(keyboard.takeKey(0.0), std::string(1, c));
  EXPECT_EQ(keyboard.takeKey(0.0), std::nullopt);
  EXPECT_FALSE(keyboard.atEnd()) << "an empty pipe whose writer is still there has not ended";

  ::close(ends[1]);
  // The end is noticed by a take that finds nothing after the writer has closed.
  EXPECT_EQ(keyboard.takeKey(0.0), std::nullopt);
  EXPECT_TRUE(keyboard.atEnd());
  ::close(ends[0]);
}

TEST(StreamKeyboard, FileKeepsWhatWasNotTaken) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const int fd = ::fileno(file);
  ASSERT_EQ(::write(fd, "34", 2), 2);
  // The write left the position at 2, so without this step the keyboard would start at the end of
  // the file.
  ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);

  TerminalKeyboard keyboard(fd);
  EXPECT_EQ(keyboard.takeKey(0.0), "3");
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 1) << "the byte after the key stays in the input";
  EXPECT_EQ(keyboard.takeKey(0.0), "4");
  // Having taken the last byte is not yet the end; only the next take, which finds nothing, sets
  // it.
  EXPECT_FALSE(keyboard.atEnd());
  EXPECT_EQ(keyboard.takeKey(0.0), std::nullopt);
  EXPECT_TRUE(keyboard.atEnd());
  std::fclose(file);
}

}  // namespace
}  // namespace modemcheck
