#include "console/input_clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "clock/virtual_clock.h"
#include "process/run_end.h"
#include "support/scripted_keyboard.h"

namespace modemcheck {
namespace {

constexpr double kBeforeMidnight = 23 * 3600 + 59 * 60 + 59.50;

struct Console {
  explicit Console(double timeOfDay = 12 * 3600.0)
      : clock(timeOfDay), keys(clock), io(clock, keys) {}
  VirtualClock clock;
  ScriptedKeyboard keys;
  InputClock io;
};

TEST(ClockSeconds, CountsHundredthsSinceMidnight) {
  struct Case {
    double timeOfDay;
    float expected;
  };
  const Case cases[] = {
      {0.0, 0.0f},
      {0.004, 0.0f},  // carried to hundredths, not rounded up
      {3723.456, 3723.45f},
      {86399.99, 86399.99f},  // its largest value
      {86399.999, 86399.99f},
  };
  for (const Case& c : cases) {
    Console console(c.timeOfDay);
    EXPECT_EQ(console.io.clockSeconds(), c.expected) << c.timeOfDay;
  }
}

TEST(ClockSeconds, FallsBackToZeroAtMidnight) {
  Console console(kBeforeMidnight);
  console.clock.advance(0.50);
  EXPECT_EQ(console.io.clockSeconds(), 0.0f);
}

// Each deadline started half a second before midnight lies past the point where the clock falls
// back to 0; the wait must still end after its length, not never and not at once.
TEST(ClockDeadlines, EndOnTimeAcrossMidnight) {
  for (double length : {1.0, 10.0, 60.0}) {
    Console console(kBeforeMidnight);
    ClockDeadline deadline = console.io.deadlineAfter(length);
    while (!console.io.clockReached(deadline)) console.io.sleepUntilReached(deadline);
    EXPECT_NEAR(console.clock.monotonicNow(), length, 1e-4) << length;

    Console passing(kBeforeMidnight);
    ClockDeadline idle = passing.io.deadlineAfter(length);
    while (!passing.io.clockPassed(idle)) passing.io.sleepUntilPassed(idle);
    // Passed means the clock shows a value beyond the deadline: one hundredth later.
    EXPECT_NEAR(passing.clock.monotonicNow(), length + 0.01, 1e-4) << length;
  }
}

// The time of day may jump while a wait runs (the clock set by hand or by a time server, daylight
// saving time ending or beginning): the wait still lasts its length, and clockSeconds still tells
// the time of day as it now is.
TEST(ClockDeadlines, KeepTheirLengthWhenTheTimeOfDayJumps) {
  struct Case {
    const char* what;
    double startOfDay, stepAfter, step;
  };
  const Case cases[] = {
      {"set back an hour", 12 * 3600.0, 0.4, -3600.0},
      {"set forward an hour", 12 * 3600.0, 0.4, 3600.0},
      {"daylight saving ends at 03:00", 3 * 3600.0 - 0.2, 0.2, -3600.0},
      {"set forward across midnight", kBeforeMidnight - 10.0, 0.5, 40.0},
      {"set back across midnight", 0.3, 0.5, -10.0},
      {"set back by half a second", 12 * 3600.0, 0.995, -0.5},
  };
  for (const Case& c : cases) {
    for (double length : {1.0, 10.0, 60.0}) {
      SCOPED_TRACE(std::string(c.what) + ", a wait of " + std::to_string(length) + " s");
      Console reached(c.startOfDay);
      reached.clock.stepWallClockAt(c.stepAfter, c.step);
      ClockDeadline deadline = reached.io.deadlineAfter(length);
      int sleeps = 0;
      while (!reached.io.clockReached(deadline) && sleeps++ < 1000) {
        reached.io.sleepUntilReached(deadline);
      }
      EXPECT_NEAR(reached.clock.monotonicNow(), length, 1e-4);

      Console passed(c.startOfDay);
      passed.clock.stepWallClockAt(c.stepAfter, c.step);
      ClockDeadline idle = passed.io.deadlineAfter(length);
      sleeps = 0;
      while (!passed.io.clockPassed(idle) && sleeps++ < 1000) passed.io.sleepUntilPassed(idle);
      EXPECT_NEAR(passed.clock.monotonicNow(), length + 0.01, 1e-4);

      double shown = std::fmod(c.startOfDay + length + 0.01 + c.step + 86400.0, 86400.0);
      EXPECT_NEAR(passed.io.clockSeconds(), shown, 0.011) << "clockSeconds is the time of day";
    }
  }
}

TEST(ClockDeadlines, SleepWakesEarlyForASimulatedEvent) {
  Console console;
  ClockDeadline deadline = console.io.deadlineAfter(1.0);
  console.io.sleepUntilPassed(deadline, {.nextEvent = 0.25});
  EXPECT_DOUBLE_EQ(console.clock.monotonicNow(), 0.25);
  EXPECT_FALSE(console.io.clockPassed(deadline));
}

TEST(Keys, PollNeverWaitsAndKeysComeOnceInOrder) {
  Console console;
  EXPECT_EQ(console.io.keyPoll(), "");
  console.keys.typeAt(0.0, "a");
  console.keys.typeAt(0.0, std::string("\0H", 2));
  console.keys.typeAt(0.0, "\x03");
  console.clock.advance(5.0);  // a long step while three keys were typed
  EXPECT_EQ(console.io.keyPoll(), "a");
  EXPECT_EQ(console.io.keyPoll(), std::string("\0H", 2));
  EXPECT_EQ(console.io.waitForKey(), "\x03");
  EXPECT_EQ(console.clock.monotonicNow(), 5.0) << "a key typed earlier satisfies the wait at once";
  EXPECT_EQ(console.io.keyPoll(), "");
}

TEST(Keys, WaitForKeySleepsUntilTheKeyIsTyped) {
  Console console;
  console.keys.typeAt(7.5, "x");
  EXPECT_EQ(console.io.waitForKey(), "x");
  EXPECT_EQ(console.clock.monotonicNow(), 7.5);
}

TEST(Keys, StandardInputFromAFileGivesOneKeyPerByteThenEndsTheRun) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fputc(51, file);
  std::fflush(file);
  std::rewind(file);
  class FileKeys : public KeySource {
   public:
    explicit FileKeys(int fd) : fd_(fd) {}
    std::optional<std::string> takeKey(double) override {
      char byte;
      if (::read(fd_, &byte, 1) == 1) return std::string(1, byte);
      ended_ = true;
      return std::nullopt;
    }
    bool atEnd() const override { return ended_; }
    bool isStream() const override { return true; }
    WakeSource wakeSource() const override { return {.fd = fd_}; }

   private:
    int fd_;
    bool ended_ = false;
  } keys(fileno(file));
  VirtualClock clock;
  InputClock io(clock, keys);
  EXPECT_EQ(io.waitForKey(), "3");
  try {
    io.waitForKey();
    FAIL() << "the end of input must end the run";
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.status, 0);
  }
  std::fclose(file);
}

}  // namespace
}  // namespace modemcheck
