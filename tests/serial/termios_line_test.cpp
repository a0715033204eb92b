/*
 * Checks TermiosLine on pseudo-terminals and lineTermios() on plain structures. The device tests
 * open the slave side through the line and use the master as the far end, comparing bytes and the
 * settings the device really has. An open must first pass the checks for other users of the device
 * and then switch it to raw mode; closing puts the earlier settings back. A refused open must
 * change nothing, which is why the settings are recorded before and compared after. The last tests
 * need no device and cover the translation from requested settings to termios.
 */
#include "serial/termios_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/private_device_test.h"
#include "support/pseudo_terminal.h"

namespace modemcheck {
namespace {

namespace fs = std::filesystem;
using modemcheck::testing::expectSameTermios;
using modemcheck::testing::PseudoTerminal;

// The fields are data bits, parity, baud and handshake, in that order.
constexpr LineSettings k9600{8, 0, 9600, 0};

// The range includes carriage return, XON, XOFF and the interrupt character, which a terminal
// outside raw mode would translate or act on instead of passing through.
std::vector<std::uint8_t> everyByteValue() {
  std::vector<std::uint8_t> bytes(256);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

// Waits up to two seconds. A hangup or an error also ends the wait with true, since poll reports
// these unasked, so callers must still cope with a read that yields nothing.
bool waitReadable(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 2000) > 0;
}

// Looks without waiting and insists on POLLIN, so a hangup alone does not count as input.
bool hasPendingInput(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

// Reads from `fd` until `count` bytes came or nothing more arrives within the bound.
std::vector<std::uint8_t> readFromFd(int fd, std::size_t count) {
  std::vector<std::uint8_t> got;
  std::uint8_t chunk[512];
  // The two-second bound starts anew with each chunk. The result can be longer than `count`,
  // because a read takes up to 512 bytes, so surplus bytes show up in the caller's comparison.
  while (got.size() < count && waitReadable(fd)) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    got.insert(got.end(), chunk, chunk + n);
  }
  return got;
}

std::vector<std::uint8_t> readFromLine(TermiosLine& line, std::size_t count) {
  std::vector<std::uint8_t> got;
  std::uint8_t chunk[512];
  // The descriptor is asked for again each round because it turns to -1 once the device is gone.
  // poll ignores a negative descriptor and would just sit out the timeout.
  while (got.size() < count && line.wakeSource().fd >= 0 && waitReadable(line.wakeSource().fd)) {
    std::size_t n = line.read(chunk);
    if (n == 0) break;
    got.insert(got.end(), chunk, chunk + n);
  }
  return got;
}

class TermiosLineTest : public modemcheck::testing::PrivateDeviceTest {};

TEST_F(TermiosLineTest, EveryByteValueCrossesUnchangedBothWays) {
  TermiosLine line(pty_.slavePath, sources());
  ASSERT_TRUE(line.open(k9600));
  const std::vector<std::uint8_t> bytes = everyByteValue();

  ASSERT_EQ(line.write(bytes), bytes.size());
  EXPECT_EQ(readFromFd(pty_.master, bytes.size()), bytes);

  ASSERT_EQ(::write(pty_.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  EXPECT_EQ(readFromLine(line, bytes.size()), bytes);
  // Raw mode: nothing the far end sent came back to it as an echo.
  EXPECT_FALSE(hasPendingInput(pty_.master));
}

TEST_F(TermiosLineTest, OpenSetsTheSpeedRawAndCloseRestoresEveryField) {
  const struct {
    long baud;
    speed_t code;
  } cases[] = {{300, B300}, {1200, B1200}, {2400, B2400}, {9600, B9600}, {115200, B115200}};
  // 4800 is in none of the rows, so every open has to change the speed and every close has to
  // bring it back.
  pty_.setSpeed(B4800);
  const termios before = pty_.settings();
  ASSERT_TRUE(before.c_lflag & ICANON) << "the pty should start in canonical mode";

  for (const auto& c : cases) {
    SCOPED_TRACE(c.baud);
    TermiosLine line(pty_.slavePath, sources());
    ASSERT_TRUE(line.open({8, 0, c.baud, 0}));
    termios open = pty_.settings();
    EXPECT_EQ(cfgetospeed(&open), c.code);
    EXPECT_EQ(cfgetispeed(&open), c.code);
    EXPECT_EQ(open.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(open.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(open.c_oflag & OPOST, 0u);
    EXPECT_EQ(open.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    // With both at zero a read returns at once with whatever is there, even if that is nothing.
    EXPECT_EQ(open.c_cc[VMIN], 0);
    EXPECT_EQ(open.c_cc[VTIME], 0);
    line.close();
    expectSameTermios(before, pty_.settings());
  }
}

TEST_F(TermiosLineTest, BaudZeroKeepsTheSpeedTheDeviceHad) {
  pty_.setSpeed(B4800);
  TermiosLine line(pty_.slavePath, sources());
  // In termios a speed of B0 means hang up, so a baud of 0 must not be passed on as a speed. Raw
  // mode and CLOCAL still apply.
  ASSERT_TRUE(line.open({8, 0, 0, 0}));
  termios open = pty_.settings();
  EXPECT_EQ(cfgetospeed(&open), static_cast<speed_t>(B4800));
  EXPECT_EQ(cfgetispeed(&open), static_cast<speed_t>(B4800));
  EXPECT_EQ(open.c_lflag & ICANON, 0u);
  EXPECT_NE(open.c_cflag & CLOCAL, 0u);
}

TEST_F(TermiosLineTest, PseudoTerminalHasNoModemLinesAndCarrierCountsAsPresent) {
  TermiosLine line(pty_.slavePath, sources());
  ASSERT_TRUE(line.open(k9600));
  EXPECT_FALSE(line.hasModemLines());
  EXPECT_TRUE(line.carrierDetect());

  // The pty cannot hold these signals, so what is reported back is the state last asked for.
  line.setOutputLines({true, false});
  ModemLines reported = line.outputLines();
  EXPECT_TRUE(reported.dtr);
  EXPECT_FALSE(reported.rts);

  // The refused ioctls did not take the line down.
  EXPECT_FALSE(line.deviceGone());
  const std::vector<std::uint8_t> at{'A', 'T', '\r'};
  ASSERT_EQ(line.write(at), at.size());
  EXPECT_EQ(readFromFd(pty_.master, at.size()), at);
}

TEST_F(TermiosLineTest, WhatIsNoTerminalDoesNotOpen) {
  const fs::path regular = dir_ / "plain-file";
  std::ofstream(regular) << "data";
  const std::string paths[] = {(dir_ / "no-such-device").string(), regular.string()};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    TermiosLine line(path, sources());
    EXPECT_FALSE(line.open(k9600));
    EXPECT_FALSE(line.isOpen());
    EXPECT_EQ(line.wakeSource().fd, -1);
  }
  EXPECT_EQ(fs::file_size(regular), 4u);
}

void writeFile(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

std::string consoleEntryFor(const std::string& devicePath) {
  struct stat info {};
  // EXPECT is used because ASSERT returns without a value and so cannot stand in a function that
  // returns a string.
  EXPECT_EQ(::stat(devicePath.c_str(), &info), 0);
  return "pts/x    -W- (EC  p a)   " + std::to_string(major(info.st_rdev)) + ":" +
         std::to_string(minor(info.st_rdev)) + "\n";
}

// Each way of finding the device taken or the request impossible. The hold is released again
// to show that it, and nothing else, refused the open.
TEST_F(TermiosLineTest, RefusedOpenLeavesTheDeviceUntouched) {
  // The name uses the last part of the path alone: for /dev/pts/5 the file is LCK..5.
  const fs::path lockFile =
      dir_ / "lock" / ("LCK.." + fs::path(pty_.slavePath).filename().string());
  const fs::path consoles = dir_ / "consoles";
  const std::string consoleEntry = consoleEntryFor(pty_.slavePath);
  const int observer = pty_.observer;
  // A flock belongs to the open file description, so the observer's lock conflicts even within one
  // process. The lock file names the parent process, which is alive and is not this one. The last
  // two rows hold nothing, as the request itself is what cannot be met.
  const struct {
    const char* name;
    std::function<void()> hold;
    std::function<void()> release;
    LineSettings settings;
    bool consoleList = false;
  } cases[] = {
      {"flock by another descriptor", [=] { ASSERT_EQ(::flock(observer, LOCK_EX | LOCK_NB), 0); },
       [=] { ::flock(observer, LOCK_UN); }, k9600},
      {"lock file of a live process",
       [=] { writeFile(lockFile, std::to_string(::getppid()) + "\n"); },
       [=] { fs::remove(lockFile); }, k9600},
      {"listed as a console", [=] { writeFile(consoles, consoleEntry); },
       [=] { writeFile(consoles, ""); }, k9600, true},
      {"speed without a termios code", [] {}, [] {}, {8, 0, 1234, 0}},
      {"nine data bits", [] {}, [] {}, {9, 0, 9600, 0}},
  };

  pty_.setSpeed(B4800);
  const termios before = pty_.settings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.hold();
    TermiosLine line(pty_.slavePath, sources());
    EXPECT_FALSE(line.open(c.settings));
    EXPECT_FALSE(line.isOpen());
    expectSameTermios(before, pty_.settings());
    // Nothing may have been sent to the far end either.
    EXPECT_FALSE(hasPendingInput(pty_.master));

    c.release();
    // For the last two rows this is the real release: 1234 baud becomes 9600 and nine data bits
    // become eight. The other rows already have these values.
    LineSettings possible = c.settings;
    possible.dataBits = 8;
    possible.baud = 9600;
    // The consoles are read once per run: a console no longer listed is one for the next run.
    TermiosLine nextRun(pty_.slavePath, sources());
    // Whichever line opens is destroyed at the end of the round. The next round compares with
    // `before` again, so that destruction has to restore the settings and free the device.
    EXPECT_TRUE(c.consoleList ? nextRun.open(possible) : line.open(possible));
  }
}

TEST_F(TermiosLineTest, SecondLineOnTheSameDeviceIsRefused) {
  TermiosLine first(pty_.slavePath, sources());
  TermiosLine second(pty_.slavePath, sources());
  ASSERT_TRUE(first.open(k9600));
  EXPECT_FALSE(second.open(k9600));
  first.close();
  EXPECT_TRUE(second.open(k9600));
}

// Exclusive mode only binds processes without CAP_SYS_ADMIN, so the other side runs in a child
// that gives up root first. Its exit status: 0 opened, 1 refused, 2 could not drop privileges.
int inUnprivilegedChild(const std::function<bool()>& opens) {
  pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, because after setuid the process may no longer change it. A run that
    // does not start as root skips this and uses its own user.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    ::_exit(opens() ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by a signal gives -1, which matches none of the three results.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TermiosLineTest, ExclusiveModeKeepsOtherProgramsOutBothWays) {
  // Everyone may open the device by its mode, so a refusal below comes from exclusive mode and not
  // from file permissions.
  ASSERT_EQ(::chmod(pty_.slavePath.c_str(), 0666), 0);
  const std::string path = pty_.slavePath;
  auto lineOpens = [&] {
    // The child is given paths that do not exist, so its result does not depend on whether its
    // user can get at the test's directory.
    TermiosLine line(path, {{}, {"/nonexistent/consoles", "/nonexistent"}});
    return line.open(k9600);
  };
  auto plainOpenSucceeds = [&] {
    // O_NOCTTY keeps the pty from becoming the child's controlling terminal. The descriptor is
    // freed when the child exits right after the call.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    return fd >= 0;
  };
  // This first call finds out whether privileges can be dropped at all; without that the later
  // results would mean nothing.
  if (inUnprivilegedChild(plainOpenSucceeds) == 2) GTEST_SKIP() << "cannot drop privileges";

  // The flag belongs to the terminal, not to the descriptor it was set through, so it binds every
  // later open until TIOCNXCL clears it.
  ASSERT_EQ(::ioctl(pty_.observer, TIOCEXCL), 0);
  EXPECT_EQ(inUnprivilegedChild(lineOpens), 1) << "another program's exclusive mode";
  ASSERT_EQ(::ioctl(pty_.observer, TIOCNXCL), 0);
  EXPECT_EQ(inUnprivilegedChild(lineOpens), 0);

  {
    // The block ends the line's life, so the check after it shows that destruction alone gives up
    // exclusive mode.
    TermiosLine line(path, sources());
    ASSERT_TRUE(line.open(k9600));
    EXPECT_EQ(inUnprivilegedChild(plainOpenSucceeds), 1) << "ours, while open";
  }
  EXPECT_EQ(inUnprivilegedChild(plainOpenSucceeds), 0) << "ours, after close";
}

TEST_F(TermiosLineTest, FarEndGoneMarksTheLineGoneWithoutSpinning) {
  // Either call may be the first to meet the hangup, and each has to mark the line gone by itself.
  // Every row needs its own pty because its master is closed.
  const struct {
    const char* firstCall;
    std::function<std::size_t(TermiosLine&)> call;
  } cases[] = {
      {"read",
       [](TermiosLine& line) {
         std::uint8_t byte = 0;
         return line.read({&byte, 1});
       }},
      {"write",
       [](TermiosLine& line) {
         const std::uint8_t byte = 'A';
         return line.write({&byte, 1});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstCall);
    PseudoTerminal pty;
    ASSERT_TRUE(pty.ready());
    TermiosLine line(pty.slavePath, sources());
    ASSERT_TRUE(line.open(k9600));
    pty.closeMaster();

    EXPECT_EQ(c.call(line), 0u);
    EXPECT_TRUE(line.deviceGone());
    // A hung-up descriptor polls readable forever; handing it out would make the waiter spin.
    EXPECT_EQ(line.wakeSource().fd, -1);
    // Gone is not closed: the line stays open until close() is called. Meanwhile reads and writes
    // yield 0 and the carrier counts as present.
    EXPECT_TRUE(line.isOpen());
    std::uint8_t byte = 0;
    EXPECT_EQ(line.read({&byte, 1}), 0u);
    EXPECT_EQ(line.write({&byte, 1}), 0u);
    EXPECT_TRUE(line.carrierDetect());
    line.close();
    EXPECT_FALSE(line.isOpen());
  }
}

TEST(LineTermiosTest, FramingAndFlowControlAsAsked) {
  // The saved state has two stop bits, parity, both kinds of flow control and CR translation
  // switched on, so each row also proves that what was not asked for is cleared.
  termios saved{};
  saved.c_cflag = CS8 | CSTOPB | PARENB | CRTSCTS;
  saved.c_iflag = IXON | IXOFF | ICRNL;
  // Parity 1 is odd and 2 is even. The handshake works as two bits: 1 turns on XON/XOFF, 2 turns
  // on RTS/CTS, and 3 is both together.
  const struct {
    LineSettings settings;
    tcflag_t size;
    tcflag_t parity;
    tcflag_t inputFlow;
    tcflag_t cts;
  } cases[] = {
      {{8, 0, 2400, 0}, CS8, 0, 0, 0},
      {{7, 2, 2400, 0}, CS7, PARENB, 0, 0},
      {{6, 1, 2400, 0}, CS6, PARENB | PARODD, 0, 0},
      {{5, 0, 2400, 1}, CS5, 0, IXON | IXOFF, 0},
      {{8, 0, 2400, 2}, CS8, 0, 0, CRTSCTS},
      {{8, 0, 2400, 3}, CS8, 0, IXON | IXOFF, CRTSCTS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.settings.dataBits << " bits, parity " << c.settings.parity << ", handshake "
                 << c.settings.handshake);
    std::optional<termios> wanted = lineTermios(saved, c.settings);
    ASSERT_TRUE(wanted);
    EXPECT_EQ(wanted->c_cflag & CSIZE, c.size);
    EXPECT_EQ(wanted->c_cflag & (PARENB | PARODD), c.parity);
    EXPECT_EQ(wanted->c_cflag & CSTOPB, 0u);
    EXPECT_EQ(wanted->c_iflag & (IXON | IXOFF), c.inputFlow);
    EXPECT_EQ(wanted->c_cflag & CRTSCTS, c.cts);
    EXPECT_EQ(wanted->c_iflag & ICRNL, 0u);
    EXPECT_EQ(cfgetospeed(&*wanted), static_cast<speed_t>(B2400));
  }
}

TEST(LineTermiosTest, BaudZeroKeepsFramingButNotFlowControl) {
  termios saved{};
  saved.c_cflag = CS7 | PARENB | CSTOPB | CRTSCTS;
  // On Linux the speed code occupies bits of c_cflag, so the speeds are set after the flags;
  // assigning c_cflag later would wipe them.
  cfsetispeed(&saved, B4800);
  cfsetospeed(&saved, B4800);
  // Eight bits without parity are asked for, yet the saved seven bits, parity and two stop bits
  // must win, because baud 0 keeps the framing along with the speed. Flow control still follows
  // the request, so CRTSCTS goes.
  std::optional<termios> wanted = lineTermios(saved, {8, 0, 0, 0});
  ASSERT_TRUE(wanted);
  EXPECT_EQ(wanted->c_cflag & (CSIZE | PARENB | CSTOPB),
            static_cast<tcflag_t>(CS7 | PARENB | CSTOPB));
  EXPECT_EQ(cfgetospeed(&*wanted), static_cast<speed_t>(B4800));
  EXPECT_EQ(wanted->c_cflag & CRTSCTS, 0u);
  EXPECT_NE(wanted->c_cflag & CLOCAL, 0u);
}

TEST(LineTermiosTest, SettingsTermiosCannotExpressAreRefused) {
  // Each row has exactly one impossible field. Data bits just outside 5 to 8, parity 3 and
  // handshake 4 are past their ranges, 1234 has no speed code, and a negative baud must not be
  // mistaken for 0, which is allowed.
  const LineSettings cases[] = {
      {4, 0, 9600, 0}, {9, 0, 9600, 0}, {8, 3, 9600, 0},
      {8, 0, 9600, 4}, {8, 0, 1234, 0}, {8, 0, -300, 0},
  };
  for (const LineSettings& settings : cases) {
    EXPECT_FALSE(lineTermios(termios{}, settings))
        << settings.dataBits << " " << settings.parity << " " << settings.baud << " "
        << settings.handshake;
  }
}

}  // namespace
}  // namespace modemcheck
