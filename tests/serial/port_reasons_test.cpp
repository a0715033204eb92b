// The reason a port cannot be used, found by looking only: what the user reads after the run.
#include "serial/port_reasons.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "serial/console_devices.h"
#include "serial/port_guard.h"
#include "serial/port_outcome.h"
#include "support/holding_process.h"
#include "support/private_device_test.h"
#include "support/pseudo_terminal.h"

namespace modemcheck {
namespace {

namespace fs = std::filesystem;
using modemcheck::testing::asUnprivilegedUser;
using modemcheck::testing::PseudoTerminal;

// Adds nothing of its own: the scratch directory dir_, the pseudo-terminal pty_ and the lookup
// paths from sources() all come from the base class.
class PortReasonsTest : public modemcheck::testing::PrivateDeviceTest {};

// What a run that asks once finds the device with this number to be.
std::optional<std::string> consoleRole(dev_t device, const PortUseSources& sources) {
  // The ConsoleDevices is built anew on each call, so nothing an earlier query may have remembered
  // carries over. StandardStreamsTerminalIsTheRunsOwn asks twice about one device number and needs
  // two different answers.
  return ConsoleDevices(sources.consoles).role(device);
}

TEST_F(PortReasonsTest, WhatIsNotAFreeTerminalIsNamedWithoutOpeningIt) {
  std::ofstream(dir_ / "file") << "data";
  fs::create_directory(dir_ / "directory");
  // Nobody holds the other end of this FIFO, so an inspect that opened it for reading or writing
  // alone, in blocking mode, would hang here instead of returning.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0666), 0);
  fs::create_symlink(dir_ / "none", dir_ / "dangling");
  // "file/below" fails with ENOTDIR rather than ENOENT, because "file" is a regular file, and the
  // dangling link exists as a name while its target does not; all must come out as missing.
  // /dev/null is a character device just as a terminal is, so the file type alone cannot decide
  // that row.
  const struct {
    std::string path;
    PortState state;
    std::string text;
  } cases[] = {
      {(dir_ / "none").string(), PortState::missing, "no such device"},
      {(dir_ / "file" / "below").string(), PortState::missing, "no such device"},
      {(dir_ / "dangling").string(), PortState::missing, "no such device"},
      {(dir_ / "file").string(), PortState::notTerminal,
       "not a terminal device (a regular file); left untouched"},
      {(dir_ / "directory").string(), PortState::notTerminal,
       "not a terminal device (a directory); left untouched"},
      {(dir_ / "fifo").string(), PortState::notTerminal,
       "not a terminal device (a FIFO); left untouched"},
      {"/dev/null", PortState::notTerminal,
       "not a terminal device (a character device of another kind); left untouched"},
      {pty_.slavePath, PortState::available, "available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    PortOutcome outcome = PortGuard(sources()).inspect(c.path);
    EXPECT_EQ(outcome.state, c.state);
    // The device is reported exactly as the path was given, also for the dangling link, whose
    // target is not put in its place.
    EXPECT_EQ(outcome.device, c.path);
    EXPECT_EQ(describeOutcome(outcome), c.text);
  }
  // Four bytes is the length of "data": the inspection must neither truncate the file nor add to
  // it.
  EXPECT_EQ(fs::file_size(dir_ / "file"), 4u);
}

// Only stat: none of these devices is ever opened.
TEST(ConsoleRoleTest, TheConsoleByEveryNameAndTheRunsOwnTerminal) {
  // The paths under /nonexistent yield neither a console list nor sysfs data, so the refusals
  // expected below must not depend on either.
  const PortUseSources nothingListed{{}, {"/nonexistent/consoles", "/nonexistent", "/nonexistent"}};
  // Major 4 is shared: minors 0 to 63 are the virtual consoles and 64 is the first serial port, so
  // the rows for 63 and 64 sit on either side of the boundary. Major 5 is mixed as well, with
  // minors 0 and 1 refused and 2 allowed, so testing the major number alone would be wrong for
  // both.
  const struct {
    const char* name;
    dev_t device;
    bool refused;
  } cases[] = {
      {"/dev/console", makedev(5, 1), true}, {"/dev/tty", makedev(5, 0), true},
      {"/dev/tty0", makedev(4, 0), true},    {"/dev/tty1", makedev(4, 1), true},
      {"/dev/tty63", makedev(4, 63), true},  {"/dev/ttyS0 when not listed", makedev(4, 64), false},
      {"/dev/ptmx", makedev(5, 2), false},   {"a USB modem", makedev(166, 0), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(consoleRole(c.device, nothingListed).has_value(), c.refused);
    // A made-up stat result holding only the type, the mode and the device number. The devices
    // therefore need not exist on the machine running the test, and a row's name may be free text
    // such as "a USB modem".
    struct stat info {};
    info.st_mode = S_IFCHR | 0660;
    info.st_rdev = c.device;
    auto refusal = PortGuard(nothingListed).beforeOpen(c.name, info);
    // Only a systemConsole refusal counts, so a row that expects false also passes when beforeOpen
    // objects for some other reason.
    EXPECT_EQ(refusal && refusal->state == PortState::systemConsole, c.refused);
  }
  // /dev/console can be absent, in a container for example, so the form of beforeOpen that takes
  // just a path is checked only where stat finds the device.
  struct stat console {};
  if (::stat("/dev/console", &console) == 0) {
    auto refusal = PortGuard(nothingListed).beforeOpen("/dev/console");
    ASSERT_TRUE(refusal);
    EXPECT_EQ(describeOutcome(*refusal), "the system console; left untouched");
  }
}

TEST_F(PortReasonsTest, ConsolesTheKernelListsAreRefused) {
  struct stat info {};
  ASSERT_EQ(::stat(pty_.slavePath.c_str(), &info), 0);
  // The pseudo-terminal plays the console: its real major and minor numbers go into made-up
  // listings, so the test needs no actual console.
  const std::string numbers =
      std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
  fs::create_directories(dir_ / "sys" / "class" / "tty" / "console");
  fs::create_directories(dir_ / "sys" / "class" / "tty" / "ttyQ1");
  // The name ttyQ1 leads to the pseudo-terminal only through this dev file, so the "active" row
  // has to be resolved to a device number and cannot be settled by comparing names.
  std::ofstream(dir_ / "sys" / "class" / "tty" / "ttyQ1" / "dev") << numbers << "\n";
  // tty0 has no directory in the made-up tree. The second row therefore needs the search to go on
  // past a name without a number, and the third needs such a name to refuse nothing.
  const struct {
    const char* name;
    std::string consoles;
    std::string active;
    bool refused;
  } cases[] = {
      {"in /proc/consoles by numbers", "ttyX -W- (EC p a) " + numbers + "\n", "", true},
      {"active console by its sysfs number", "", "tty0 ttyQ1\n", true},
      {"active console not this one", "", "tty0\n", false},
      {"nothing listed", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Opening the stream truncates the file, so each row replaces the text of the one before. The
    // temporary is destroyed at the end of the statement, which flushes the text before the guard
    // reads it.
    std::ofstream(dir_ / "consoles") << c.consoles;
    std::ofstream(dir_ / "sys" / "class" / "tty" / "console" / "active") << c.active;
    // Only the sysfs directory is redirected here; the first row relies on sources() already
    // naming dir_/consoles as the list.
    PortUseSources where = sources();
    where.consoles.sysDirectory = (dir_ / "sys").string();
    EXPECT_EQ(PortGuard(where).inspect(pty_.slavePath).state,
              c.refused ? PortState::systemConsole : PortState::available);
  }
}

// A process whose controlling terminal is the device, with no standard stream on it.
TEST_F(PortReasonsTest, ControllingTerminalIsTheRunsOwn) {
  PseudoTerminal other;
  ASSERT_TRUE(other.ready());
  struct stat info {};
  ASSERT_EQ(::stat(other.slavePath.c_str(), &info), 0);
  const PortUseSources where = sources();
  // The check needs a process of its own, since the test process could not undo a change of
  // session. A fresh child is also no process group leader, which setsid would reject. The exit
  // status carries the verdict: 0 for the expected role, 1 for another or none, 2 when the setup
  // failed.
  pid_t child = ::fork();
  if (child == 0) {
    // A new session has no controlling terminal; the first terminal it opens becomes it.
    if (::setsid() < 0) ::_exit(2);
    // Opened without O_NOCTTY, which would keep the terminal from becoming the controlling one and
    // leave the child with nothing to detect.
    int fd = ::open(other.slavePath.c_str(), O_RDWR);
    if (fd < 0) ::_exit(2);
    std::optional<std::string> role = consoleRole(info.st_rdev, where);
    ::_exit(role && *role == "the terminal this run is using" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(consoleRole(info.st_rdev, where)) << "not the test's own terminal";
}

TEST_F(PortReasonsTest, StandardStreamsTerminalIsTheRunsOwn) {
  struct stat info {};
  ASSERT_EQ(::stat(pty_.slavePath.c_str(), &info), 0);
  // The pseudo-terminal must have no role beforehand, so that a role found after the redirection
  // can only come from descriptor 2.
  ASSERT_FALSE(consoleRole(info.st_rdev, sources()));
  int saved = ::dup(STDERR_FILENO);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(::dup2(pty_.observer, STDERR_FILENO), STDERR_FILENO);
  // Just the answer is taken while stderr is on the pseudo-terminal. The assertions on it wait
  // until stderr is restored, because a failing ASSERT returns at once and would leave it
  // redirected for the tests that follow.
  std::optional<std::string> role = consoleRole(info.st_rdev, sources());
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  ASSERT_TRUE(role);
  EXPECT_EQ(*role, "the terminal this run is using");
}

// The ordinary user meets the permissions root passes by; the check runs as such a user.
TEST_F(PortReasonsTest, PermissionDeniedNamesTheGroupAndMembership) {
  // Run by a user, the pty is that user's own: only root can look at it as somebody else.
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root to check the pty as a user it does not belong to";
  const std::string path = pty_.slavePath;
  const fs::path verdict = dir_ / "verdict";
  // The verdict file is created by the unprivileged user, so the directory has to be writable for
  // everybody.
  fs::permissions(dir_, fs::perms::all);
  // The expected text is only a prefix, because the group or user name that follows it depends on
  // the machine.
  const struct {
    const char* name;
    mode_t mode;
    std::string expected;
  } cases[] = {
      {"group may use it", 0660, "permission denied: owned by group "},
      {"nobody may use it", 0000, "permission denied: mode 000, owned by user "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    // The description travels through the verdict file; the status says only how the run as the
    // other user went, with 2 taken to mean that privileges could not be dropped.
    int status = asUnprivilegedUser([&] {
      std::ofstream(verdict) << describeOutcome(PortGuard(sources()).inspect(path));
      return true;
    });
    if (status == 2) GTEST_SKIP() << "cannot drop privileges";
    ASSERT_EQ(status, 0);
    std::string text;
    std::getline(std::ifstream(verdict), text);
    EXPECT_EQ(text.substr(0, c.expected.size()), c.expected) << text;
    // Membership matters only where the group has access: 0660 lets it read and write, while 000
    // shuts everybody out and joining the group would not help.
    if (c.mode == 0660) {
      EXPECT_NE(text.find(", which you are not in"), std::string::npos) << text;
    }
  }
}

TEST(ReasonLineTest, NamesThePortTheDeviceAndTheHolderEscaped) {
  PortOutcome held;
  held.state = PortState::inUse;
  held.device = "/dev/ttyACM0";
  held.holderPid = 4242;
  held.holderCommand = "pppd";
  PortOutcome evil = held;
  // Printed raw, this device name would clear the user's screen and the command below would break
  // the line in two. A control byte is expected as a backslash, an x and two uppercase hex digits,
  // so 0x1B becomes \x1B and the newline \x0A.
  evil.device = "/tmp/\x1b[2Jx";
  evil.holderCommand = "a\nb";
  PortOutcome noted;
  noted.state = PortState::opened;
  noted.device = "/dev/ttyUSB0";
  noted.notes = {"no lock file: cannot create /run/lock/LCK..ttyUSB0 (Permission denied)"};
  PortOutcome gone;
  gone.state = PortState::vanished;
  gone.device = "/dev/ttyUSB1";
  gone.detail = "Input/output error";
  const struct {
    ComPort port;
    PortOutcome outcome;
    std::string line;
  } cases[] = {
      {ComPort{2}, held, "COM2 (/dev/ttyACM0): in use by pid 4242 (pppd); left untouched"},
      {ComPort{1}, evil, "COM1 (/tmp/\\x1B[2Jx): in use by pid 4242 (a\\x0Ab); left untouched"},
      {ComPort{3}, noted,
       "COM3 (/dev/ttyUSB0): opened; no lock file: cannot create /run/lock/LCK..ttyUSB0 "
       "(Permission denied)"},
      {ComPort{4}, gone, "COM4 (/dev/ttyUSB1): vanished during the run (Input/output error)"},
  };
  for (const auto& c : cases) EXPECT_EQ(reasonLine(c.port, c.outcome), c.line);
}

PortOutcome outcomeOf(PortState state, std::string device) {
  PortOutcome outcome;
  outcome.state = state;
  outcome.device = std::move(device);
  return outcome;
}

// Named ports always get their line; the defaults and the unmapped only with --verbose; a port
// that was used, or never tried, gets none unless something was noted about it.
TEST(PortReasonLinesTest, WhichPortsAreExplained) {
  PortOutcome noted = outcomeOf(PortState::opened, "/dev/ttyUSB0");
  noted.notes = {"no lock file: the device name is too long for one"};
  const struct {
    const char* name;
    std::optional<PortOutcome> outcome;
    bool named;
    bool verbose;
    std::string line;  // empty: no line
  } cases[] = {
      {"named, missing", outcomeOf(PortState::missing, "/dev/ttyACM0"), true, false,
       "COM1 (/dev/ttyACM0): no such device"},
      {"default, missing", outcomeOf(PortState::missing, "/dev/ttyS1"), false, false, ""},
      {"default, missing, verbose", outcomeOf(PortState::missing, "/dev/ttyS1"), false, true,
       "COM1 (/dev/ttyS1): no such device"},
      {"named, used", outcomeOf(PortState::opened, "/dev/ttyACM0"), true, true, ""},
      {"named, used with a note", noted, true, false,
       "COM1 (/dev/ttyUSB0): opened; no lock file: the device name is too long for one"},
      {"named, never tried", std::nullopt, true, true, ""},
      {"unmapped beside a named port", outcomeOf(PortState::notMapped, ""), false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both tables are new for each row and ports 2 to 4 have no outcome, so COM1 alone can
    // contribute a line.
    PortTable<std::optional<PortOutcome>> outcomes;
    PortTable<bool> named{};
    outcomes[ComPort{1}] = c.outcome;
    named[ComPort{1}] = c.named;
    std::vector<std::string> lines = portReasonLines(outcomes, named, c.verbose);
    // An empty expected line means an empty vector, not a vector holding one empty string.
    EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector{c.line});
  }

  // With verbose on, the unnamed COM1 is explained too, without parentheses as it has no device.
  // COM3 and COM4 have no outcome and add nothing, and the lines come in port order.
  const PortTable<bool> oneNamed = {false, true, false, false};
  PortTable<std::optional<PortOutcome>> outcomes;
  outcomes[ComPort{1}] = outcomeOf(PortState::notMapped, "");
  outcomes[ComPort{2}] = outcomeOf(PortState::inUse, "/dev/ttyACM0");
  outcomes[ComPort{2}]->holderPid = 4242;
  outcomes[ComPort{2}]->holderCommand = "pppd";
  EXPECT_EQ(portReasonLines(outcomes, oneNamed, true),
            (std::vector<std::string>{
                "COM1: no device mapped to it (only the ports named on the command line are used)",
                "COM2 (/dev/ttyACM0): in use by pid 4242 (pppd); left untouched"}));
}

}  // namespace
}  // namespace modemcheck
