// The machine's own clock: a wait that sleeps once (the idle second's, read in hundredths) never
// ends before its deadline, and a descriptor that becomes ready still ends it at once.

#include "clock/real_clock.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace modemcheck {
namespace {

TEST(RealClockWaitOnce, EndsAtItsDeadlineAndNeverBefore) {
  RealClock clock;
  for (double seconds : {0.001, 0.03, 0.25}) {
    SCOPED_TRACE(seconds);
    const double deadline = clock.monotonicNow() + seconds;
    clock.waitOnce(deadline, {});
    const double now = clock.monotonicNow();
    EXPECT_GE(now, deadline) << "woke " << (deadline - now) * 1e3 << " ms early";
    EXPECT_LT(now, deadline + 1.0) << "the timer never woke the wait";
  }
  // A deadline already past looks at the sources and returns.
  const double before = clock.monotonicNow();
  clock.waitOnce(before - 1.0, {});
  EXPECT_LT(clock.monotonicNow(), before + 1.0);
}

TEST(RealClockWaitOnce, EndsWhenASourceIsReady) {
  RealClock clock;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  WakeSource readable;
  readable.fd = fds[0];
  const double start = clock.monotonicNow();
  clock.waitOnce(start + 30.0, {&readable, 1});
  EXPECT_LT(clock.monotonicNow(), start + 10.0) << "a ready descriptor did not end the wait";
  // The timer armed for that wait does not end the next one early.
  const double deadline = clock.monotonicNow() + 0.05;
  clock.waitOnce(deadline, {});
  EXPECT_GE(clock.monotonicNow(), deadline);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace modemcheck
