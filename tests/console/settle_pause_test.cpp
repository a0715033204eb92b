#include "console/settle_pause.h"

#include <gtest/gtest.h>

#include <cmath>

#include "clock/virtual_clock.h"

namespace modemcheck {
namespace {

constexpr double kTick = SettlePause::kTick;

class SettlePauseTest : public ::testing::Test {
 protected:
  // Runs a pause and says how long it held the program back.
  double pauseTakes() {
    double before = clock.monotonicNow();
    pause.settlePause();
    return clock.monotonicNow() - before;
  }
  VirtualClock clock;
  SettlePause pause{clock};
};

TEST_F(SettlePauseTest, FirstPauseOfTheRunReturnsAtOnce) {
  EXPECT_EQ(pauseTakes(), 0.0);
}

TEST_F(SettlePauseTest, BackToBackPausesReturn528TicksApart) {
  pause.settlePause();
  double first = clock.monotonicNow();
  pause.settlePause();
  double second = clock.monotonicNow();
  pause.settlePause();
  double third = clock.monotonicNow();
  EXPECT_NEAR(second - first, 528 * kTick, 1e-9);
  EXPECT_NEAR(third - second, 528 * kTick, 1e-9);
  EXPECT_NEAR(528 * kTick, 0.9063, 1e-4);
}

TEST_F(SettlePauseTest, HoldsBackOnlyUntilThePreviousTonesAreOnTheirLastTick) {
  struct Case {
    double gap;   // seconds between the previous pause's return and the next call
    double held;  // how long the next pause waits
  };
  // The previous tones end 529 ticks after a pause that found the tone clock stopped.
  const Case cases[] = {
      {0.5, 528 * kTick - 0.5},  // about 0.406 s
      {528 * kTick, 0.0},        // exactly on the last tick
      {529 * kTick, 0.0},        // the tones are over
      {2.0, 0.0},
  };
  for (const Case& c : cases) {
    VirtualClock fresh;
    SettlePause p(fresh);
    p.settlePause();
    fresh.advance(c.gap);
    double before = fresh.monotonicNow();
    p.settlePause();
    EXPECT_NEAR(fresh.monotonicNow() - before, c.held, 1e-9) << "gap " << c.gap;
  }
}

TEST_F(SettlePauseTest, APauseAfterALongStepReturnsAtOnceAndRestartsTheTones) {
  pause.settlePause();
  clock.advance(1.01);  // a one-second read
  EXPECT_EQ(pauseTakes(), 0.0);
  EXPECT_NEAR(pauseTakes(), 528 * kTick, 1e-9);
}

// Cut in at any moment of the tones before it, or after them, the pause never waits, and the
// pause after it waits one whole pause from the cut.
TEST_F(SettlePauseTest, ACutInPauseNeverWaitsAndTheNextWaitsAWholePauseFromIt) {
  for (double gap : {0.0, 0.05, 0.5, 2.0}) {
    VirtualClock fresh;
    SettlePause p(fresh);
    p.settlePause();
    p.settlePause();  // tones running to 2 * 528 ticks on
    fresh.advance(gap);
    double cut = fresh.monotonicNow();
    p.cutInPause();
    EXPECT_EQ(fresh.monotonicNow(), cut) << "gap " << gap;
    p.settlePause();
    EXPECT_NEAR(fresh.monotonicNow() - cut, 528 * kTick, 1e-9) << "gap " << gap;
  }
}

}  // namespace
}  // namespace modemcheck
