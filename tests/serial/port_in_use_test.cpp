/*
 * Checks how a serial port is found to be in use, from the pid inside a lock file up to the
 * console list that PortGuard reads. The tests work in a temporary directory tree with its own
 * lock directories, device directory and console list, so the machine's real ones play no part.
 * Live and ended pids come from forked children, and a pseudo-terminal supplies a real character
 * device for the console tests. ConsoleListTest builds on the directories of PortInUseTest, so its
 * set-up runs after the base's and its tear-down before it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "serial/lock_files.h"
#include "serial/port_guard.h"

namespace modemcheck {
namespace {

namespace fs = std::filesystem;

// The four bytes are in the machine's own order: on a little-endian machine 4242, or 0x1092,
// becomes 92 10 00 00.
std::string binaryPid(std::int32_t pid) {
  std::string bytes(sizeof pid, '\0');
  std::memcpy(bytes.data(), &pid, sizeof pid);
  return bytes;
}

std::string asciiPid(pid_t pid) {
  std::string digits = std::to_string(pid);
  // Pads to ten columns, so 4242 gets six spaces before it. A positive 32-bit pid has at most ten
  // digits, which keeps the subtraction from wrapping.
  return std::string(10 - digits.size(), ' ') + digits + "\n";
}

// Zero and negative numbers must not pass as pids, because kill() takes them to mean process
// groups and could report such a lock as live. The twenty-digit row is too large even for 64 bits,
// so it must be rejected rather than cut down to some other pid.
TEST(LockFilePidTest, ReadsBothStylesAndRejectsTheRest) {
  const struct {
    std::string content;
    std::optional<pid_t> pid;
  } cases[] = {
      {"      4242\n", 4242},
      {"4242", 4242},  // four ASCII digits are text, not a binary int
      {"4242\n\n", 4242},
      {binaryPid(4242), 4242},
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"      0000\n", std::nullopt},
      {"     -4242\n", std::nullopt},
      {"  42 42\n", std::nullopt},
      {"4242abc\n", std::nullopt},
      {binaryPid(-1), std::nullopt},
      {"99999999999999999999\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lockFilePid(c.content), c.pid) << "content '" << c.content << "'";
  }
}

// A process that stays alive until the test lets it go, so a lock can name a live pid that is
// neither ours nor one that could end during the test.
class LiveProcess {
 public:
  LiveProcess() {
    int ends[2];
    // On failure pid_ stays -1, which the tests catch by asserting a pid above zero.
    if (::pipe(ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[1]);
      char byte;
      // Blocks until the last write end of the pipe is closed, then sees end of file. The child
      // has to close its own copy first, or this read would never return.
      ssize_t ignored = ::read(ends[0], &byte, 1);
      (void)ignored;
      ::_exit(0);
    }
    ::close(ends[0]);
    // The open write end keeps the child alive. A LiveProcess made later inherits a copy of it, so
    // the later one has to end first; destruction in reverse order of declaration gives that.
    release_ = ends[1];
  }
  ~LiveProcess() { end(); }
  // A copy would close the same descriptor and wait for the same child a second time.
  LiveProcess(const LiveProcess&) = delete;
  LiveProcess& operator=(const LiveProcess&) = delete;

  // Still returns the old number after end(), which is how a test gets the pid for a stale lock.
  pid_t pid() const { return pid_; }

  // Ends and reaps the process; its pid then names no process.
  void end() {
    // Makes a second call harmless, so the destructor may follow an explicit end(). Below, the
    // close has to come before the wait, since the child exits only once the pipe is closed.
    if (release_ < 0) return;
    ::close(release_);
    release_ = -1;
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
};

// The device is a console by the list in `consolesFile`, names resolved under `deviceDirectory`.
bool isSystemConsole(const std::string& device, const std::string& consolesFile,
                     const std::string& deviceDirectory) {
  // No lock directories are given, so the answer rests on the console list alone.
  return PortGuard({{}, {consolesFile, deviceDirectory}}).isSystemConsole(device);
}

class PortInUseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/port_in_use_test.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    for (const char* sub : {"var-lock", "run-lock", "dev"}) fs::create_directory(dir_ / sub);
    device_ = (dir_ / "dev" / "ttyFAKE0").string();
    std::ofstream(device_).close();
  }
  void TearDown() override {
    // The path is still empty if SetUp failed to make the directory.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::vector<std::string> lockDirectories() const {
    return {(dir_ / "var-lock").string(), (dir_ / "run-lock").string()};
  }

  void writeFile(const fs::path& path, const std::string& content) {
    // Replaces earlier content, and the temporary stream closes at the end of the statement, so
    // the text is in the file before the code under test reads it.
    std::ofstream(path, std::ios::binary) << content;
  }

  fs::path dir_;
  std::string device_;
};

TEST_F(PortInUseTest, OnlyALockOfAnotherLiveProcessCounts) {
  LiveProcess other;
  ASSERT_GT(other.pid(), 0);
  LiveProcess ended;
  ASSERT_GT(ended.pid(), 0);
  // Ending also reaps the child; an unreaped one would still answer kill(pid, 0) as if it were
  // alive.
  ended.end();

  const struct {
    const char* name;
    const char* directory;
    std::string content;
    bool inUse;
  } cases[] = {
      {"live process, ASCII", "var-lock", asciiPid(other.pid()), true},
      {"live process, binary", "var-lock", binaryPid(other.pid()), true},
      {"live process, second directory", "run-lock", asciiPid(other.pid()), true},
      {"our own lock", "var-lock", asciiPid(::getpid()), false},
      {"stale lock of an ended process", "var-lock", asciiPid(ended.pid()), false},
      {"lock naming no process", "var-lock", "garbage\n", false},
  };
  EXPECT_FALSE(lockedByLiveProcess(device_, lockDirectories())) << "no lock file at all";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path lock = dir_ / c.directory / "LCK..ttyFAKE0";
    writeFile(lock, c.content);
    EXPECT_EQ(lockedByLiveProcess(device_, lockDirectories()), c.inUse);
    // A lock left behind would decide later rows: the live pid in run-lock would make the "our own
    // lock" row report the port as in use.
    fs::remove(lock);
  }
}

TEST_F(PortInUseTest, LockUnderTheNameALinkPointsToCounts) {
  LiveProcess other;
  ASSERT_GT(other.pid(), 0);
  const fs::path link = dir_ / "modem";
  fs::create_symlink(device_, link);
  // The lock bears the target's name and none exists for "modem", so the port counts as locked
  // only if the link is followed.
  writeFile(dir_ / "var-lock" / "LCK..ttyFAKE0", asciiPid(other.pid()));
  EXPECT_TRUE(lockedByLiveProcess(link.string(), lockDirectories()));
}

// The console list in the kernel's format; the pty stands in for a console device.
class ConsoleListTest : public PortInUseTest {
 protected:
  void SetUp() override {
    PortInUseTest::SetUp();
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. The master
    // stays open until TearDown because the slave device exists only that long.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    // Copied into a string at once, since ptsname returns a static buffer that a later call may
    // overwrite.
    slavePath_ = ::ptsname(master_);
    struct stat info {};
    ASSERT_EQ(::stat(slavePath_.c_str(), &info), 0);
    // Uses st_rdev, the number of the device itself; st_dev would give the file system that holds
    // the node.
    numbers_ = std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
  }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
    PortInUseTest::TearDown();
  }

  int master_ = -1;
  std::string slavePath_;
  std::string numbers_;
};

TEST_F(ConsoleListTest, DeviceIsAConsoleByNumberOrByName) {
  // Lets the slave be found by the name con7, so rows that list con7 with 0:0 or with no numbers
  // can match through the name alone.
  fs::create_symlink(slavePath_, dir_ / "dev" / "con7");
  const struct {
    const char* name;
    std::string consoles;
    bool isConsole;
  } cases[] = {
      {"listed numbers", "ttyNONE3             -W- (EC  p a)    " + numbers_ + "\n", true},
      {"name under the device directory", "con7                 -W- (EC  p a)    0:0\n", true},
      {"second entry", "tty0 -WU (E  p  )    0:0\nttyNONE3 -W- (EC p a) " + numbers_ + "\n", true},
      {"entry without numbers", "con7\n", true},
      {"other consoles only", "ttyNONE3             -W- (EC  p a)    250:250\n", false},
      {"empty list", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(dir_ / "consoles", c.consoles);
    EXPECT_EQ(isSystemConsole(slavePath_, (dir_ / "consoles").string(), (dir_ / "dev").string()),
              c.isConsole);
    // The full inspection must agree with the direct question on each row. Its lock directories
    // are empty here, so no lock can give the port another state first.
    EXPECT_EQ(
        PortGuard({lockDirectories(), {(dir_ / "consoles").string(), (dir_ / "dev").string()}})
                .inspect(slavePath_)
                .state == PortState::systemConsole,
        c.isConsole);
  }
  // A console list that cannot be read counts as naming no console.
  EXPECT_FALSE(isSystemConsole(slavePath_, (dir_ / "missing").string(), (dir_ / "dev").string()));
}

TEST_F(ConsoleListTest, OnlyCharacterDevicesMatch) {
  // A regular file has device number 0:0, as an unparsed entry might.
  writeFile(dir_ / "consoles", "ttyNONE3 -W- (EC p a) 0:0\n");
  EXPECT_FALSE(isSystemConsole(device_, (dir_ / "consoles").string(), (dir_ / "dev").string()));
  // A path with nothing at it must be refused as well: a zeroed stat structure after a failed call
  // would also read as 0:0 and match the entry.
  EXPECT_FALSE(isSystemConsole((dir_ / "no-such-device").string(), (dir_ / "consoles").string(),
                               (dir_ / "dev").string()));
}

}  // namespace
}  // namespace modemcheck
