#pragma once

#include <ctime>

#include "clock/clock.h"

namespace modemcheck {

// The machine's clocks; waits sleep in ppoll() and end the run when a termination signal lands.
class RealClock : public Clock {
 public:
  // Asks the kernel to keep this thread's timed waits to the microsecond (see the .cpp).
  RealClock();
  ~RealClock() override;
  RealClock(const RealClock&) = delete;
  RealClock& operator=(const RealClock&) = delete;

  double monotonicNow() override;
  double secondsSinceMidnight() override;
  using Clock::wait;
  void wait(double deadline, std::span<const WakeSource> sources) override;
  // One sleep on a timer file, which has no slack and so needs no early wake (see the .cpp).
  void waitOnce(double deadline, std::span<const WakeSource> sources) override;
  // Sleeps with the termination signals held back, so one that landed does not cut it short.
  void waitOnTheWayOut(double deadline) override;

  // The calendar date and time, for stamping what the run writes down.
  static timespec calendarNow();

 private:
  // Sets the timer file to wake at `deadline` (monotonic seconds); false when there is none.
  bool armTimer(double deadline);

  int timer_ = -1;  // the timer file, made at the first timed wait; -2: none could be made
};

}  // namespace modemcheck
