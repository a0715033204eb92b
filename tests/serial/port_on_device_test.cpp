// The port over a real device: only bytes that arrive while a port is open are read, and each
// port keeps the reason it could not be used for the lines after the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "clock/virtual_clock.h"
#include "serial/serial_port.h"
#include "serial/termios_line.h"
#include "support/private_device_test.h"
#include "support/pseudo_terminal.h"

namespace modemcheck {
namespace {

namespace fs = std::filesystem;
using modemcheck::testing::PseudoTerminal;

class PortOnDeviceTest : public modemcheck::testing::PrivateDeviceTest {
 protected:
  void farEndSays(const std::string& text) {
    ASSERT_EQ(::write(pty_.master, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The pty hands bytes on through a kernel worker; wait until they have reached the device.
  static bool arrived(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 2000) > 0;
  }
  std::string drain(SerialPort& port) {
    std::string got;
    while (port.serialHasData()) got += static_cast<char>(port.serialGetByte());
    return got;
  }

  VirtualClock clock_;
};

TEST_F(PortOnDeviceTest, WhatArrivedWhileOpenIsKeptAndWhatCameAfterCloseIsNot) {
  TermiosLine line(pty_.slavePath, sources());
  SerialPort port(clock_, {&line, nullptr, nullptr, nullptr});

  farEndSays("stale from before the run\r\n");
  ASSERT_TRUE(arrived(pty_.observer));
  port.serialOpen(1, 8, 0, 9600, 0);
  EXPECT_EQ(drain(port), "") << "input from before the open was read";

  farEndSays("\r\nOK\r\n");
  ASSERT_TRUE(arrived(line.wakeSource().fd));
  port.serialClose();      // unread: the result's line end, still to be read at the next open
  farEndSays("BUSY\r\n");  // the modem speaks while the port is closed
  ASSERT_TRUE(arrived(pty_.observer));
  port.serialOpen(1, 8, 0, 300, 0);
  EXPECT_EQ(drain(port), "\r\nOK\r\n");
  port.serialClose();
}

TEST_F(PortOnDeviceTest, EachPortKeepsTheFirstReasonItCouldNotBeUsed) {
  const fs::path lock =
      dir_ / "lock" / ("LCK..pts_" + fs::path(pty_.slavePath).filename().string());
  TermiosLine free(pty_.slavePath, sources());
  TermiosLine missing((dir_ / "none").string(), sources());
  TermiosLine vanishing(pty_.slavePath, sources());
  SerialPort port(clock_, {&free, &missing, nullptr, &vanishing});

  EXPECT_FALSE(port.portOutcome(ComPort{1})) << "not tried yet";
  port.serialOpen(1, 8, 0, 300, 0);
  port.serialClose();
  ASSERT_TRUE(port.portOutcome(ComPort{1}));
  EXPECT_EQ(port.portOutcome(ComPort{1})->state, PortState::opened);

  port.serialOpen(2, 8, 0, 300, 0);
  ASSERT_TRUE(port.portOutcome(ComPort{2}));
  EXPECT_EQ(port.portOutcome(ComPort{2})->state, PortState::missing);
  port.serialOpen(3, 8, 0, 300, 0);
  EXPECT_EQ(port.portOutcome(ComPort{3})->state, PortState::notMapped);

  // A refusal on a later pass replaces "opened"; a later success does not replace a refusal.
  std::ofstream(lock) << "garbage\n";
  port.serialOpen(1, 8, 0, 1200, 0);
  EXPECT_EQ(port.portOutcome(ComPort{1})->state, PortState::staleLock);
  fs::remove(lock);
  port.serialOpen(1, 8, 0, 2400, 0);
  port.serialClose();
  EXPECT_EQ(port.portOutcome(ComPort{1})->state, PortState::staleLock);

  port.serialOpen(4, 8, 0, 9600, 0);
  pty_.closeMaster();
  port.serialPutText("AT\r");
  EXPECT_EQ(port.portOutcome(ComPort{4})->state, PortState::vanished) << "while still open";
  port.serialClose();
  EXPECT_EQ(port.portOutcome(ComPort{4})->state, PortState::vanished);
}

}  // namespace
}  // namespace modemcheck
