// A device another program holds is left exactly as found, whatever our privileges; the lock
// directory, writable by every user, cannot make us open or read anything but a lock file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "serial/termios_line.h"
#include "support/holding_process.h"
#include "support/private_device_test.h"
#include "support/pseudo_terminal.h"

namespace modemcheck {
namespace {

namespace fs = std::filesystem;
using modemcheck::testing::expectSameTermios;
using modemcheck::testing::HoldingProcess;
using modemcheck::testing::PseudoTerminal;

constexpr LineSettings k300{8, 0, 300, 0};

bool hasPendingInput(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & POLLIN) != 0;
}

std::string readAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string asciiPid(pid_t pid) {
  std::string digits = std::to_string(pid);
  return std::string(10 - digits.size(), ' ') + digits + "\n";
}

class PortGuardTest : public modemcheck::testing::PrivateDeviceTest {
 protected:
  // The name we lock a pty under: pts/N below /dev.
  fs::path lockFile() const {
    return dir_ / "lock" / ("LCK..pts_" + fs::path(pty_.slavePath).filename().string());
  }
  // The device as its holder left it: no byte written, the same settings.
  void expectUntouched(const termios& before) {
    expectSameTermios(before, pty_.settings());
    EXPECT_FALSE(hasPendingInput(pty_.master)) << "bytes reached the device";
  }
};

// Root passes exclusive mode by at the open; the line must ask and back off all the same.
TEST_F(PortGuardTest, ExclusiveModeOfAnotherProcessHoldsEvenForRoot) {
  const std::string path = pty_.slavePath;
  HoldingProcess holder([&] {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    return fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0;
  });
  ASSERT_TRUE(holder.held());
  pty_.setSpeed(B4800);
  const termios before = pty_.settings();

  TermiosLine line(path, sources());
  EXPECT_FALSE(line.open(k300));
  EXPECT_EQ(line.openOutcome()->state, PortState::exclusive);
  EXPECT_EQ(line.openOutcome()->holderPid, holder.pid());
  expectUntouched(before);
  int flag = 0;
  ASSERT_EQ(::ioctl(pty_.observer, TIOCGEXCL, &flag), 0);
  EXPECT_EQ(flag, 1) << "the holder's exclusive flag was cleared";
  EXPECT_FALSE(fs::exists(lockFile())) << "our lock file outlived the refusal";

  holder.end();
  ASSERT_EQ(::ioctl(pty_.observer, TIOCNXCL), 0);
  EXPECT_TRUE(line.open(k300));
}

TEST_F(PortGuardTest, OurExclusiveModeIsClearedAtCloseAndNoOtherIs) {
  int flag = -1;
  {
    TermiosLine line(pty_.slavePath, sources());
    ASSERT_TRUE(line.open(k300));
    ASSERT_EQ(::ioctl(pty_.observer, TIOCGEXCL, &flag), 0);
    EXPECT_EQ(flag, 1);
  }
  ASSERT_EQ(::ioctl(pty_.observer, TIOCGEXCL, &flag), 0);
  EXPECT_EQ(flag, 0);
}

// A run killed while a pass had the pseudo-terminal open leaves its exclusive mode on it, for
// the other side (here the test, holding the master) keeps it open. Where the port's lock file
// was stale and nothing else has the device open, the mode is the dead run's: root clears it and
// uses the port. Otherwise it holds as before.
TEST_F(PortGuardTest, ExclusiveModeADeadRunLeftIsClearedOnlyWhenNothingHoldsThePort) {
  const std::string path = pty_.slavePath;
  const struct {
    const char* name;
    bool staleLock;
    bool liveHolder;
    bool used;
  } cases[] = {
      {"a stale lock, nobody else", true, false, true},
      {"a stale lock, a live program holding the device", true, true, false},
      {"no lock file at all", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The killed run: it opened the device, set exclusive mode and ended without a close.
    HoldingProcess killed([&] {
      int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
      return fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0;
    });
    ASSERT_TRUE(killed.held());
    const pid_t killedPid = killed.pid();
    ::kill(killedPid, SIGKILL);
    killed.end();
    int flag = 0;
    ASSERT_EQ(::ioctl(pty_.observer, TIOCGEXCL, &flag), 0);
    ASSERT_EQ(flag, 1) << "the dead run's exclusive mode did not outlive it";
    if (c.staleLock) std::ofstream(lockFile(), std::ios::binary) << asciiPid(killedPid);
    std::optional<HoldingProcess> live;
    if (c.liveHolder) {
      live.emplace([&] {
        // Another program on the port, not the far end: it has no hold of the master.
        ::close(pty_.master);
        return ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0;
      });
      ASSERT_TRUE(live->held());
    }

    TermiosLine line(path, sources());
    EXPECT_EQ(line.open(k300), c.used);
    ASSERT_TRUE(line.openOutcome());
    if (c.used) {
      EXPECT_EQ(line.openOutcome()->notes,
                (std::vector<std::string>{"removed a stale lock file of pid " +
                                              std::to_string(killedPid) + " (" +
                                              lockFile().string() + ")",
                                          "cleared the exclusive mode that pid " +
                                              std::to_string(killedPid) + " left behind"}));
      line.close();
    } else {
      EXPECT_EQ(line.openOutcome()->state, PortState::exclusive);
      if (c.liveHolder) {
        EXPECT_EQ(line.openOutcome()->holderPid, live->pid());
      }
    }
    ASSERT_EQ(::ioctl(pty_.observer, TIOCGEXCL, &flag), 0);
    EXPECT_EQ(flag, c.used ? 0 : 1) << "exclusive mode after the run";
    EXPECT_FALSE(fs::exists(lockFile())) << "a lock file outlived the run";
    ::ioctl(pty_.observer, TIOCNXCL);
    fs::remove(lockFile());
  }
}

// What stands in the lock directory is looked at, never opened unless it is a regular file.
TEST_F(PortGuardTest, LockFilesThatAreNotFilesRefuseThePortAndAreNotOpened) {
  PseudoTerminal other;  // another user's terminal, with typed input waiting on it
  ASSERT_TRUE(other.ready());
  ASSERT_EQ(::write(other.master, "secret\n", 7), 7);
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);

  const struct {
    const char* name;
    std::function<void(const fs::path&)> plant;
  } cases[] = {
      {"symlink to a terminal",
       [&](const fs::path& at) { fs::create_symlink(other.slavePath, at); }},
      {"symlink to nowhere", [&](const fs::path& at) { fs::create_symlink(dir_ / "none", at); }},
      {"FIFO", [&](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }},
      {"directory", [&](const fs::path& at) { fs::create_directory(at); }},
  };
  const termios before = pty_.settings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.plant(lockFile());
    TermiosLine line(pty_.slavePath, sources());
    EXPECT_FALSE(line.open(k300));
    EXPECT_EQ(line.openOutcome()->state, PortState::inUse);
    EXPECT_NE(line.openOutcome()->detail.find("not a regular file"), std::string::npos);
    expectUntouched(before);
    EXPECT_TRUE(hasPendingInput(other.observer)) << "the typed input was consumed";
    fs::remove(lockFile());
  }
}

TEST_F(PortGuardTest, LockFilesOfOthersAreReportedAndLeftInPlace) {
  HoldingProcess live([] { return true; });
  const struct {
    const char* name;
    std::string content;
    PortState state;
    std::optional<pid_t> holder;
  } cases[] = {
      {"live process", asciiPid(live.pid()), PortState::inUse, live.pid()},
      {"no process at all", "garbage\n", PortState::staleLock, std::nullopt},
      {"oversized", std::string(4096, ' ') + "1\n", PortState::staleLock, std::nullopt},
  };
  const termios before = pty_.settings();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(lockFile(), std::ios::binary) << c.content;
    TermiosLine line(pty_.slavePath, sources());
    EXPECT_FALSE(line.open(k300));
    EXPECT_EQ(line.openOutcome()->state, c.state);
    EXPECT_EQ(line.openOutcome()->holderPid, c.holder);
    expectUntouched(before);
    EXPECT_EQ(readAll(lockFile()), c.content) << "the lock file was changed";
    fs::remove(lockFile());
  }
}

// A run killed without unwinding leaves its lock file; the next run removes it and uses the port.
// Its process may be gone, or have exited with its parent yet to reap it (a zombie, which
// kill(pid, 0) still finds).
TEST_F(PortGuardTest, LockFileOfAnEndedProcessIsRemovedAndThePortUsed) {
  for (const bool reaped : {true, false}) {
    SCOPED_TRACE(reaped ? "reaped" : "a zombie");
    const pid_t endedPid = ::fork();
    if (endedPid == 0) ::_exit(0);
    ASSERT_GT(endedPid, 0);
    siginfo_t exited{};
    // WNOWAIT waits for the exit and leaves the child unreaped.
    ASSERT_EQ(
        ::waitid(P_PID, static_cast<id_t>(endedPid), &exited, WEXITED | (reaped ? 0 : WNOWAIT)), 0);
    if (!reaped) {
      ASSERT_EQ(::kill(endedPid, 0), 0) << "the zombie is still found";
    }
    std::ofstream(lockFile(), std::ios::binary) << asciiPid(endedPid);
    TermiosLine line(pty_.slavePath, sources());
    EXPECT_TRUE(line.open(k300));
    EXPECT_EQ(readAll(lockFile()), asciiPid(::getpid())) << "the port is locked as ours";
    ASSERT_TRUE(line.openOutcome());
    EXPECT_EQ(
        line.openOutcome()->notes,
        std::vector<std::string>{"removed a stale lock file of pid " + std::to_string(endedPid) +
                                 " (" + lockFile().string() + ")"});
    line.close();
    EXPECT_FALSE(fs::exists(lockFile()));
    if (!reaped) ::waitpid(endedPid, nullptr, 0);
    fs::remove(lockFile());
  }
}

// Runs started at once that all find the same stale lock: one takes the port, every other finds
// that run's lock and stays away; none removes a lock another has just made.
TEST_F(PortGuardTest, OneOfManyRunsRemovingAStaleLockAtOnceGetsThePort) {
  HoldingProcess ended([] { return true; });
  const pid_t endedPid = ended.pid();
  ended.end();
  const std::string name = lockFile().filename().string().substr(5);  // after "LCK.."
  constexpr int kRuns = 8;
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::ofstream(lockFile(), std::ios::binary) << asciiPid(endedPid);
    int go[2], results[2], release[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(results), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::vector<pid_t> runs;
    for (int i = 0; i < kRuns; ++i) {
      pid_t child = ::fork();
      if (child == 0) {
        ::close(go[1]);
        ::close(release[1]);
        char byte = 0;
        ssize_t ignored = ::read(go[0], &byte, 1);  // all start together when go closes
        OwnLockFile lock;
        OwnLockFile::Attempt attempt = lock.take({(dir_ / "lock").string()}, name);
        byte = attempt.result == OwnLockFile::Result::taken         ? 't'
               : attempt.result == OwnLockFile::Result::heldByOther ? 'h'
                                                                    : 'n';
        ignored = ::write(results[1], &byte, 1);
        ignored = ::read(release[0], &byte, 1);  // the winner holds its lock while others try
        (void)ignored;
        ::_exit(0);
      }
      runs.push_back(child);
    }
    ::close(go[0]);
    ::close(results[1]);
    ::close(release[0]);
    ::close(go[1]);
    std::string outcomes;
    char byte;
    while (outcomes.size() < kRuns && ::read(results[0], &byte, 1) == 1) outcomes += byte;
    ::close(release[1]);
    for (pid_t run : runs) ::waitpid(run, nullptr, 0);
    ::close(results[0]);
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 't'), 1) << outcomes;
    EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), 'h'), kRuns - 1) << outcomes;
    fs::remove(lockFile());
  }
}

TEST_F(PortGuardTest, FlockOfAnotherProcessNamesItsHolder) {
  const std::string path = pty_.slavePath;
  HoldingProcess holder([&] {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  });
  ASSERT_TRUE(holder.held());
  const termios before = pty_.settings();
  TermiosLine line(path, sources());
  EXPECT_FALSE(line.open(k300));
  ASSERT_TRUE(line.openOutcome());
  EXPECT_EQ(line.openOutcome()->state, PortState::inUse);
  EXPECT_EQ(line.openOutcome()->holderPid, holder.pid());
  EXPECT_FALSE(line.openOutcome()->holderCommand.empty());
  expectUntouched(before);
}

// The check a program that honours only lock files makes before it opens a device: create the
// lock exclusively, or find a live pid in it and stay away. Run as another process.
int lockOnlyProgramOpens(const fs::path& lock) {
  pid_t child = ::fork();
  if (child == 0) {
    int fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd >= 0) {
      ::close(fd);
      ::unlink(lock.c_str());
      ::_exit(0);
    }
    std::ifstream file(lock);
    long pid = 0;
    file >> pid;
    ::_exit(pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(PortGuardTest, OurLockFileKeepsLockOnlyProgramsOutWhileOpen) {
  {
    TermiosLine line(pty_.slavePath, sources());
    ASSERT_TRUE(line.open(k300));
    ASSERT_TRUE(fs::exists(lockFile()));
    EXPECT_EQ(readAll(lockFile()), asciiPid(::getpid()));
    struct stat info {};
    ASSERT_EQ(::lstat(lockFile().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    EXPECT_EQ(lockOnlyProgramOpens(lockFile()), 1) << "another program got in while we hold it";
    EXPECT_TRUE(line.openOutcome()->notes.empty());

    line.close();
    EXPECT_FALSE(fs::exists(lockFile()));
    ASSERT_TRUE(line.open(k300));
  }
  EXPECT_FALSE(fs::exists(lockFile())) << "left behind by the destructor";
  EXPECT_EQ(lockOnlyProgramOpens(lockFile()), 0);
}

// Once the port answered, its lock file stays through closes and opens until the run's guard
// ends; a lock-only program is kept out all that time.
TEST_F(PortGuardTest, LockKeptForTheRunOutlivesTheClose) {
  {
    PortGuard guard(sources());
    TermiosLine line(pty_.slavePath, guard);
    ASSERT_TRUE(line.open(k300));
    line.keepClaimForRun();
    line.close();
    EXPECT_EQ(readAll(lockFile()), asciiPid(::getpid())) << "given up at the close";
    EXPECT_EQ(lockOnlyProgramOpens(lockFile()), 1);
    ASSERT_TRUE(line.open(k300)) << "our own kept lock stood in the way";
    EXPECT_TRUE(line.openOutcome()->notes.empty());
    line.close();
    EXPECT_TRUE(fs::exists(lockFile()));
  }
  EXPECT_FALSE(fs::exists(lockFile())) << "left behind when the run ended";
}

// A lock file we cannot make is no reason to refuse a free port; the outcome says so.
TEST_F(PortGuardTest, PortIsUsedWithoutALockFileWhereNoneCanBeMade) {
  const fs::path notADirectory = dir_ / "plain";
  std::ofstream(notADirectory).close();
  const struct {
    const char* name;
    std::vector<std::string> directories;
    bool noted;
  } cases[] = {
      {"lock directory is a file", {notADirectory.string()}, true},
      {"first directory missing, second used",
       {(dir_ / "none").string(), (dir_ / "lock").string()},
       false},
      {"no lock directories at all", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PortUseSources where = sources();
    where.lockDirectories = c.directories;
    TermiosLine line(pty_.slavePath, where);
    ASSERT_TRUE(line.open(k300));
    EXPECT_EQ(line.openOutcome()->state, PortState::opened);
    EXPECT_EQ(!line.openOutcome()->notes.empty(), c.noted);
    line.close();
  }
  EXPECT_FALSE(fs::exists(lockFile()));

  OwnLockFile tooLong;
  OwnLockFile::Attempt attempt = tooLong.take({(dir_ / "lock").string()}, std::string(300, 'x'));
  EXPECT_EQ(attempt.result, OwnLockFile::Result::notTaken);
  EXPECT_FALSE(tooLong.held());
}

// A device reached through a name too long for a lock file of that name (a 252-character link)
// is free all the same: it is used, and locked under the name of the device the link points to.
TEST_F(PortGuardTest, DeviceBehindANameTooLongForALockFileIsUsed) {
  const fs::path link = dir_ / std::string(252, 'm');
  fs::create_symlink(pty_.slavePath, link);
  TermiosLine line(link.string(), sources());
  ASSERT_TRUE(line.open(k300)) << describeOutcome(*line.openOutcome());
  EXPECT_TRUE(line.openOutcome()->notes.empty());
  EXPECT_EQ(readAll(lockFile()), asciiPid(::getpid()));
}

// A FIFO given as a port is never opened: opening it for writing would release its reader.
TEST_F(PortGuardTest, FifoIsRefusedAndItsReaderStaysBlocked) {
  const fs::path fifo = dir_ / "port-fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  pid_t reader = ::fork();
  if (reader == 0) {
    int fd = ::open(fifo.c_str(), O_RDONLY);  // blocks until a writer opens
    ::_exit(fd >= 0 ? 0 : 1);
  }
  TermiosLine line(fifo.string(), sources());
  EXPECT_FALSE(line.open(k300));
  EXPECT_EQ(line.openOutcome()->state, PortState::notTerminal);
  EXPECT_EQ(line.openOutcome()->detail, "a FIFO");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(::waitpid(reader, nullptr, WNOHANG), 0) << "the reader was released";
  ::kill(reader, SIGKILL);
  ::waitpid(reader, nullptr, 0);
}

}  // namespace
}  // namespace modemcheck
