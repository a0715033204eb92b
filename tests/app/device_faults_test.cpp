// Devices that fail under the check: one that hangs up, one that stops taking output, one that
// floods. The run must go on as if the port had no modem, on time, with bounded memory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>

#include "serial/termios_line.h"
#include "support/check_rig.h"
#include "support/private_device_test.h"
#include "support/screen_text.h"

namespace modemcheck {
namespace {

using modemcheck::testing::screenDump;

// Each device test has its own pty and its own lock directory and console list.
class DeviceFaults : public modemcheck::testing::PrivateDeviceTest {};

// Runs the whole check up to the no-modem screen: keys for the table and that screen.
struct CheckRun : modemcheck::testing::CheckRig {
  explicit CheckRun(SerialLine* com1) : CheckRig(com1) {
    keys.typeWhenAsked("x");
    keys.typeWhenAsked("y");
    status = runToEnd();
  }
  int status = -1;
};

TEST_F(DeviceFaults, ADeviceThatHungUpCountsAsNoModem) {
  TermiosLine com1(pty_.slavePath, sources());
  pty_.closeMaster();  // the far end is gone before the first pass
  CheckRun run(&com1);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(
      modemcheck::testing::rowOf(run.model, "No MODEM found that responds to HAYES AT commands"), 5)
      << screenDump(run.model);
  EXPECT_LT(run.clock.monotonicNow(), 46.0) << "every pass ended on time";
}

TEST_F(DeviceFaults, ADeviceThatStopsTakingOutputDoesNotHangTheRun) {
  // Fill the line until it takes no more: nobody reads the master.
  {
    int writer = open(pty_.slavePath.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    termios raw{};
    tcgetattr(writer, &raw);
    cfmakeraw(&raw);
    tcsetattr(writer, TCSANOW, &raw);
    std::string block(4096, 'x');
    while (write(writer, block.data(), block.size()) > 0) {
    }
    close(writer);
  }
  TermiosLine com1(pty_.slavePath, sources());
  CheckRun run(&com1);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(
      modemcheck::testing::rowOf(run.model, "No MODEM found that responds to HAYES AT commands"), 0)
      << screenDump(run.model);
  // Each of COM1's four sends gives up after a bounded time instead of waiting for ever.
  EXPECT_LT(run.clock.monotonicNow(), 46.0 + 4 * 2.2);
}

TEST_F(DeviceFaults, AFloodOfNoiseKeepsMemoryBoundedAndTheRunGoesOn) {
  std::mt19937 random(7);
  std::string noise(4 << 20, '\0');
  for (char& byte : noise) byte = static_cast<char>(random() % 4 == 0 ? 0 : random() & 0xFF);
  // Make sure nothing in it reads as a result: only bytes the reader drops or blanks.
  for (char& byte : noise) {
    if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z')) byte = '\0';
  }
  // The flood arrives before the first pass reads; the reader drains it as lines of nothing.
  modemcheck::testing::CheckRig run;
  run.line.arrive(0.0, noise);
  run.keys.typeWhenAsked("x");
  run.keys.typeWhenAsked("y");
  int status = run.runToEnd();
  EXPECT_EQ(status, 0);
  EXPECT_LE(run.app.ResponseText.size(), 1024u);
  EXPECT_NE(
      modemcheck::testing::rowOf(run.model, "No MODEM found that responds to HAYES AT commands"), 0)
      << screenDump(run.model);
}

}  // namespace
}  // namespace modemcheck
