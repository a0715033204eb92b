/*
 * Checks SerialPort against a scripted line and a virtual clock, so that arrivals and waits can be
 * compared exactly, with no device involved. The tests call the port by COM number and read the
 * effect off the line object: its settings, output lines, sent text and unread bytes. Line and
 * port share one clock, so a scheduled arrival becomes visible only after a test advances the
 * time. Received bytes outlast a close, while after a failed open nothing is sent.
 */
#include "serial/serial_port.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "clock/virtual_clock.h"
#include "process/run_end.h"
#include "support/scripted_line.h"

namespace modemcheck {
namespace {

// The order of the members matters: the line is built on the clock and the port on both, and in
// reverse the port is destroyed first, while the line it may have to close still exists. The null
// entries are ports with no device.
class SerialPortTest : public ::testing::Test {
 protected:
  VirtualClock clock;
  ScriptedLine com1{clock};
  SerialPort port{clock, {&com1, nullptr, nullptr, nullptr}};
};

// Since an empty buffer reads as 0, a caller has to ask serialHasData first to tell it from a
// received zero byte.
TEST_F(SerialPortTest, EmptyBufferGivesZero) {
  port.serialOpen(1, 8, 0, 2400, 0);
  EXPECT_EQ(port.serialHasData(), 0);
  EXPECT_EQ(port.serialGetByte(), 0);
}

TEST_F(SerialPortTest, OpenSetsTheLineAndRaisesDtrAndRts) {
  port.serialOpen(1, 8, 0, 2400, 0);
  EXPECT_EQ(com1.settings().baud, 2400);
  EXPECT_EQ(com1.settings().dataBits, 8);
  EXPECT_TRUE(com1.outputLines().dtr);
  EXPECT_TRUE(com1.outputLines().rts);
  port.serialSetDtr(0);
  EXPECT_FALSE(com1.outputLines().dtr);
  EXPECT_TRUE(com1.outputLines().rts) << "RTS stays raised either way";
  port.serialClose();
  EXPECT_FALSE(com1.outputLines().dtr);
  EXPECT_FALSE(com1.outputLines().rts);
}

TEST_F(SerialPortTest, CloseWithoutDtrCallsLeavesTheLinesAsTheOpenFoundThem) {
  // DTR down and RTS up is a mixed state, so putting the lines back cannot be mistaken for
  // dropping both or leaving both raised.
  com1.setOutputLines({false, true});
  port.serialOpen(1, 8, 0, 300, 0);
  port.serialClose();
  EXPECT_FALSE(com1.outputLines().dtr);
  EXPECT_TRUE(com1.outputLines().rts);

  port.serialOpen(1, 8, 0, 300, 0);
  // The open found DTR down again, yet it must be up after the close: an explicit call exempts DTR
  // from being put back.
  port.serialSetDtr(1);
  port.serialClose();
  EXPECT_TRUE(com1.outputLines().dtr) << "DTR stays as the last call set it";
  EXPECT_TRUE(com1.outputLines().rts);
}

TEST_F(SerialPortTest, BytesArriveInOrderAndSurviveCloseAndOpen) {
  com1.arrive(0.0, "OK\r\n");
  port.serialOpen(1, 8, 0, 9600, 0);
  EXPECT_EQ(port.serialGetByte(), 'O');
  port.serialClose();
  port.serialOpen(1, 8, 0, 1200, 0);
  EXPECT_EQ(port.serialGetByte(), 'K');
  EXPECT_EQ(port.serialGetByte(), '\r');
  EXPECT_EQ(port.serialGetByte(), '\n');
  EXPECT_EQ(port.serialHasData(), 0);
}

TEST_F(SerialPortTest, BytesNotYetArrivedAreNotThere) {
  com1.arrive(1.0, "A");
  port.serialOpen(1, 8, 0, 9600, 0);
  EXPECT_EQ(port.serialHasData(), 0);
  // The port passes on the moment of the line's next arrival, which tells a waiting caller when to
  // look again.
  EXPECT_EQ(port.wakeSource().nextEvent, 1.0);
  clock.advance(1.0);
  EXPECT_EQ(port.serialHasData(), 1);
}

TEST_F(SerialPortTest, ReceiveBufferHoldsAtMost1024BytesAndLosesNoneInOrder) {
  std::string flood;
  for (int i = 0; i < 5000; ++i) flood += static_cast<char>('A' + i % 26);
  com1.arrive(0.0, flood);
  port.serialOpen(1, 8, 0, 9600, 0);
  ASSERT_EQ(port.serialHasData(), 1);
  // The first serialHasData fills the buffer and no more: with room for 1024 bytes, 3976 of the
  // 5000 stay in the line.
  EXPECT_EQ(com1.unread(), 5000u - SerialPort::kReceiveBufferSize)
      << "the rest waits in the device";
  // The loop can collect all 5000 bytes only if the port refills its buffer from the line as
  // reading makes room.
  std::string got;
  while (port.serialHasData() != 0) got += static_cast<char>(port.serialGetByte());
  EXPECT_EQ(got, flood);
}

TEST_F(SerialPortTest, CarrierWatchingHidesDataAndStopsSending) {
  com1.arrive(0.0, "X");
  com1.setCarrier(false);
  port.serialOpen(1, 8, 0, 9600, 0);
  EXPECT_EQ(port.serialCarrierLost(), 1) << "watching is on at start";
  EXPECT_EQ(port.serialHasData(), 0);
  // Text written while the carrier is missing is dropped, not queued: once watching is off, the
  // line shows just the second AT. The received X was merely hidden and can be read again.
  port.serialPutText("AT\r");
  EXPECT_EQ(com1.sent(), "");
  port.serialWatchCarrier(0);
  EXPECT_EQ(port.serialCarrierLost(), 0) << "with watching off, whatever DCD is";
  EXPECT_EQ(port.serialHasData(), 1);
  port.serialPutText("AT\r");
  EXPECT_EQ(com1.sent(), "AT\r");
}

TEST_F(SerialPortTest, AFailedOpenSendsNothingButLeavesUnreadBytes) {
  com1.arrive(0.0, "OK");
  port.serialOpen(1, 8, 0, 9600, 0);
  port.serialWatchCarrier(0);
  EXPECT_EQ(port.serialGetByte(), 'O');
  port.serialClose();
  // 0, 5, 9 and -1 lie outside COM1 to COM4, while 2 is a valid number whose line is null; both
  // kinds must behave alike.
  for (int badPort : {0, 5, 9, -1, 2}) {
    port.serialOpen(badPort, 8, 0, 9600, 0);
    port.serialPutText("AT\r");
    port.serialSetDtr(1);
    EXPECT_EQ(port.serialCarrierLost(), 0);
    port.serialClose();
  }
  EXPECT_EQ(com1.sent(), "");
  // Read with no port open, so the failed opens must neither clear the buffer nor bar access to
  // it.
  EXPECT_EQ(port.serialGetByte(), 'K') << "left over from the earlier open";
  EXPECT_EQ(port.serialHasData(), 0);
}

TEST_F(SerialPortTest, ADeviceThatRefusesToOpenCountsAsNoPort) {
  com1.refuseOpen(true);
  port.serialOpen(1, 8, 0, 9600, 0);
  port.serialPutText("AT\r");
  EXPECT_EQ(com1.sent(), "");
  EXPECT_EQ(port.serialHasData(), 0);
}

// The line drops unsent output at the close; a close right after a write first gives the bytes
// the time they need at the line speed and a margin of 50 ms, through the clock, and a close
// long after the last write (as every close of an interactive run is) waits for nothing.
TEST_F(SerialPortTest, ACloseAfterAWriteWaitsForTheBytesToLeaveAndNoLonger) {
  struct Row {
    const char* name;
    long baud;
    std::vector<std::string> writes;
    double closeAfter;  // from the last write
    double waited;      // what the close then waits
  };
  // A byte takes ten bit times: eight data bits, a start and a stop bit. "AT\r" at 300 baud needs
  // 3 * 10 / 300 = 0.1 s, and 0.15 s with the margin, so a pause of 0.9063 s leaves nothing to
  // wait for. Two queued commands share one margin: 8 * 10 / 300 + 0.05 is about 0.317 s.
  const Row rows[] = {
      {"AT at 300", 300, {"AT\r"}, 0.0, 3 * 10.0 / 300 + 0.05},
      {"AT at 1200", 1200, {"AT\r"}, 0.0, 3 * 10.0 / 1200 + 0.05},
      {"two commands queue behind each other", 300, {"AT\r", "ATH0\r"}, 0.0, 8 * 10.0 / 300 + 0.05},
      {"part of the time already gone", 2400, {"ATH0\r"}, 0.03, 5 * 10.0 / 2400 + 0.05 - 0.03},
      {"the device's own speed counts as 300", 0, {"AT\r"}, 0.0, 3 * 10.0 / 300 + 0.05},
      {"a pause after the write", 300, {"AT\r"}, 0.9063, 0.0},
      {"nothing written", 300, {}, 0.0, 0.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    port.serialOpen(1, 8, 0, row.baud, 0);
    for (const std::string& text : row.writes) port.serialPutText(text);
    clock.advance(row.closeAfter);
    const double before = clock.monotonicNow();
    port.serialClose();
    EXPECT_NEAR(clock.monotonicNow() - before, row.waited, 1e-9);
    EXPECT_FALSE(com1.isOpen());
  }
}

// Every wait of a run that a signal or its bound is ending ends the run; the close's wait for
// the bytes of a last command (a hang-up) is one of the way out, which ends nothing.
TEST(SerialPortClose, WaitsForTheBytesAlsoOnTheWayOutOfAnEndingRun) {
  // This wait throws the way one does in a run ended by signal 15, so the close must let its time
  // pass by another route; the clock still has to move by about 0.217 s. The using declaration
  // keeps the other overloads of wait visible, which the override would otherwise hide.
  struct EndingClock : VirtualClock {
    using Clock::wait;
    void wait(double, std::span<const WakeSource>) override { throw RunEnd{128 + 15}; }
  };
  EndingClock clock;
  ScriptedLine com1{clock};
  SerialPort port{clock, {&com1, nullptr, nullptr, nullptr}};
  port.serialOpen(1, 8, 0, 300, 0);
  port.serialPutText("ATH0\r");
  EXPECT_NO_THROW(port.serialClose());
  EXPECT_NEAR(clock.monotonicNow(), 5 * 10.0 / 300 + 0.05, 1e-9);
  EXPECT_FALSE(com1.isOpen());
}

TEST_F(SerialPortTest, DestructionDropsDtrAndCloses) {
  {
    SerialPort scoped(clock, {&com1, nullptr, nullptr, nullptr});
    scoped.serialOpen(1, 8, 0, 9600, 0);
    EXPECT_TRUE(com1.isOpen());
  }
  EXPECT_FALSE(com1.isOpen());
  EXPECT_FALSE(com1.outputLines().dtr);
}

}  // namespace
}  // namespace modemcheck
