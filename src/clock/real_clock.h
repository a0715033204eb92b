#pragma once

#include <ctime>

#include "clock/clock.h"

namespace modemcheck {

// The machine's clocks; waits sleep in ppoll() and end the run when a termination signal lands.
class RealClock : public Clock {
 public:
  // Asks the kernel to keep this thread's timed waits to the microsecond (see the .cpp).
  RealClock();

  double monotonicNow() override;
  double secondsSinceMidnight() override;
  using Clock::wait;
  void wait(double deadline, std::span<const WakeSource> sources) override;

  // The calendar date and time, for stamping what the run writes down.
  static timespec calendarNow();
};

}  // namespace modemcheck
