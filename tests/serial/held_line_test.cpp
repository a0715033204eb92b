// A line held between opens (the probe's passes of one port) keeps its lock file from the first
// open to the let-go, and checks at every open that it has the device the first open checked;
// what may change in between (another's exclusive mode, another device behind the name) still
// keeps it off.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "serial/termios_line.h"
#include "support/holding_process.h"
#include "support/private_device_test.h"
#include "support/pseudo_terminal.h"

namespace modemcheck {
namespace {

namespace fs = std::filesystem;
using modemcheck::testing::expectSameTermios;
using modemcheck::testing::HoldingProcess;

constexpr LineSettings k300{8, 0, 300, 0};
constexpr LineSettings k9600{8, 0, 9600, 0};

class HeldLineTest : public modemcheck::testing::PrivateDeviceTest {
 protected:
  fs::path lockFileOf(const modemcheck::testing::PseudoTerminal& pty) const {
    return dir_ / "lock" / ("LCK..pts_" + fs::path(pty.slavePath).filename().string());
  }
};

TEST_F(HeldLineTest, LockFileStaysFromTheFirstOpenToTheLetGoAndSettingsComeBackEachTime) {
  pty_.setSpeed(B4800);
  const termios before = pty_.settings();
  PortGuard guard(sources());
  TermiosLine line(pty_.slavePath, guard);
  line.holdBetweenOpens(true);
  for (const LineSettings& settings : {k300, k9600, k300}) {
    ASSERT_TRUE(line.open(settings));
    const termios set = pty_.settings();
    EXPECT_EQ(cfgetospeed(&set), *speedCode(settings.baud));
    line.close();
    EXPECT_TRUE(fs::exists(lockFileOf(pty_))) << "given up between the opens";
    expectSameTermios(before, pty_.settings());
  }
  line.holdBetweenOpens(false);
  EXPECT_FALSE(fs::exists(lockFileOf(pty_))) << "kept after the let-go";

  // Let go while open, the lock file goes with the close.
  line.holdBetweenOpens(true);
  ASSERT_TRUE(line.open(k300));
  line.holdBetweenOpens(false);
  EXPECT_TRUE(fs::exists(lockFileOf(pty_)));
  line.close();
  EXPECT_FALSE(fs::exists(lockFileOf(pty_)));
}

TEST_F(HeldLineTest, ExclusiveModeTakenBetweenOpensStillKeepsTheLineOff) {
  PortGuard guard(sources());
  TermiosLine line(pty_.slavePath, guard);
  line.holdBetweenOpens(true);
  ASSERT_TRUE(line.open(k300));
  line.close();
  const std::string path = pty_.slavePath;
  HoldingProcess holder([&] {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    return fd >= 0 && ::ioctl(fd, TIOCEXCL) == 0;
  });
  ASSERT_TRUE(holder.held());
  pty_.setSpeed(B4800);
  const termios before = pty_.settings();
  EXPECT_FALSE(line.open(k9600));
  EXPECT_EQ(line.openOutcome()->state, PortState::exclusive);
  expectSameTermios(before, pty_.settings());
  EXPECT_FALSE(fs::exists(lockFileOf(pty_))) << "a refused port keeps no lock file";
}

// The name given is a link; between two opens it comes to lead to a FIFO. The second open looks
// at what the name now leads to before opening anything, and opens nothing.
TEST_F(HeldLineTest, SomethingElseBehindTheNameIsCheckedBeforeTheOpen) {
  const fs::path name = dir_ / "modem";
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_symlink(pty_.slavePath, name);
  PortGuard guard(sources());
  TermiosLine line(name.string(), guard);
  line.holdBetweenOpens(true);
  ASSERT_TRUE(line.open(k300));
  line.close();

  fs::remove(name);
  fs::create_symlink(fifo, name);
  EXPECT_FALSE(line.open(k9600));
  EXPECT_EQ(line.openOutcome()->state, PortState::notTerminal);
  EXPECT_EQ(line.openOutcome()->detail, "a FIFO") << "opened before it was looked at";
  EXPECT_FALSE(fs::exists(lockFileOf(pty_))) << "a refused port keeps no lock file";
}

}  // namespace
}  // namespace modemcheck
