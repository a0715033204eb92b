#pragma once

#include <stdexcept>
#include <vector>

#include "clock/clock.h"

namespace modemcheck {

// A wait with nothing that could ever end it: on virtual time that is a stuck run, not a sleep.
struct SimulationStalled : std::logic_error {
  using std::logic_error::logic_error;
};

// Time that moves only inside waits, straight to the moment the waiter asked for. Waiters ask
// for the earliest of their own deadline and the next event of the simulated world (a byte a
// simulated device sends, a key a script types), so whole runs replay in milliseconds.
class VirtualClock : public Clock {
 public:
  // `timeOfDayAtStart`: seconds since midnight when the virtual run starts.
  explicit VirtualClock(double timeOfDayAtStart = 12 * 3600.0) : startOfDay_(timeOfDayAtStart) {}

  double monotonicNow() override { return now_; }
  double secondsSinceMidnight() override;
  using Clock::wait;
  void wait(double deadline, std::span<const WakeSource> sources) override;
  // Time moves on to `deadline`, whatever a clock built on this one makes of its waits.
  void waitOnTheWayOut(double deadline) override {
    VirtualClock::wait(deadline, std::span<const WakeSource>{});
  }

  // Moves time on by `seconds`, as if the program had been busy that long.
  void advance(double seconds) { now_ += seconds; }

  // From the monotonic moment `when` on, the time of day reads `seconds` later (earlier when
  // negative), as when the system clock is set or daylight saving time begins or ends.
  void stepWallClockAt(double when, double seconds) { wallSteps_.push_back({when, seconds}); }

 private:
  struct WallStep {
    double when, seconds;
  };

  double startOfDay_;
  std::vector<WallStep> wallSteps_;
  double now_ = 0.0;
};

}  // namespace modemcheck
