/*
 * Sends the fatal error report into a pipe and compares the bytes that come out, once for a
 * redirected run and once at the console, with a virtual clock and scripted keys in place of real
 * time and a real keyboard.
 */
#include "console/fatal_report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "clock/virtual_clock.h"
#include "support/scripted_keyboard.h"

namespace modemcheck {
namespace {

class FatalReport : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds), 0); }
  void TearDown() override {
    close(fds[0]);
    close(fds[1]);
  }
  std::string written() {
    // The write end is closed first, or read would block instead of returning 0 at the end; the -1
    // keeps TearDown from closing that number again.
    close(fds[1]);
    fds[1] = -1;
    std::string bytes;
    char chunk[256];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;)
      bytes.append(chunk, static_cast<std::size_t>(n));
    return bytes;
  }
  int fds[2] = {-1, -1};
  VirtualClock clock;
  ScriptedKeyboard keys{clock};
  InputClock console{clock, keys};
};

TEST_F(FatalReport, RedirectedRunGetsTheReportAlone) {
  // The address prints as its upper and lower 16 bits: 0x1A2B3C4D gives 1A2B:3C4D.
  reportFatalError({5, 0x1A2B3C4Du}, console, fds[1], false);
  EXPECT_EQ(written(), "\r\nError 05 occurred in module TELVORAN at address 1A2B:3C4D\r\n");
  EXPECT_EQ(clock.monotonicNow(), 0.0) << "no key is awaited";
}

TEST_F(FatalReport, AtTheConsoleItWaitsForAFreshKey) {
  keys.typeAt(0.0, "a");  // typed before the error: must not answer the question
  keys.typeAt(3.0, "b");  // the answer
  keys.typeAt(3.0, "c");  // typed with it: discarded afterwards
  reportFatalError({6, 0x0000BEEFu}, console, fds[1], true);
  EXPECT_EQ(written(),
            "\r\nError 06 occurred in module TELVORAN at address 0000:BEEF\r\n"
            "\r\nHit any key to return to system\r\n");
  EXPECT_EQ(clock.monotonicNow(), 3.0);
  EXPECT_EQ(keys.keysLeft(), 0u);
}

}  // namespace
}  // namespace modemcheck
