#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace modemcheck::testing {

inline void expectSameTermios(const termios& expected, const termios& actual) {
  EXPECT_EQ(expected.c_iflag, actual.c_iflag);
  EXPECT_EQ(expected.c_oflag, actual.c_oflag);
  EXPECT_EQ(expected.c_cflag, actual.c_cflag);
  EXPECT_EQ(expected.c_lflag, actual.c_lflag);
  EXPECT_EQ(cfgetispeed(&expected), cfgetispeed(&actual));
  EXPECT_EQ(cfgetospeed(&expected), cfgetospeed(&actual));
  for (std::size_t i = 0; i < NCCS; ++i)
    EXPECT_EQ(expected.c_cc[i], actual.c_cc[i]) << "c_cc " << i;
}

// A pseudo-terminal: the line opens the slave, the test plays the far end on the master.
// `observer` is a second descriptor on the slave for reading its settings; it is opened first so
// that the line's exclusive mode cannot lock the test out.
class PseudoTerminal {
 public:
  PseudoTerminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    slavePath = ::ptsname(master);
    observer = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  }
  ~PseudoTerminal() {
    if (observer >= 0) ::close(observer);
    closeMaster();
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool ready() const { return master >= 0 && observer >= 0; }

  void closeMaster() {
    if (master >= 0) ::close(master);
    master = -1;
  }

  termios settings() const {
    termios now{};
    EXPECT_EQ(::tcgetattr(observer, &now), 0);
    return now;
  }

  void setSpeed(speed_t speed) const {
    termios now = settings();
    cfsetispeed(&now, speed);
    cfsetospeed(&now, speed);
    EXPECT_EQ(::tcsetattr(observer, TCSANOW, &now), 0);
  }

  int master = -1;
  int observer = -1;
  std::string slavePath;
};

}  // namespace modemcheck::testing
