#pragma once

#include "clock/clock.h"

namespace modemcheck {

// The bound of a whole run (--timeout): a clock in front of the run's own that ends every wait
// at the run's deadline at the latest and then ends the run, wherever it waits (a probe read, a
// test's wait, a connect or a name lookup of a remote port). Ending the run unwinds to main, so
// the port is closed with DTR dropped, its lock released and the terminal restored on the way;
// the waits of that way out are bounded by `grace` and end nothing more. On virtual time the
// bound is kept to the instant.
class RunDeadline : public Clock {
 public:
  // `deadline`: monotonic seconds of `clock`; kNoDeadline for a run without a bound.
  RunDeadline(Clock& clock, double deadline, double grace)
      : clock_(clock), deadline_(deadline), grace_(grace) {}

  double monotonicNow() override { return clock_.monotonicNow(); }
  double secondsSinceMidnight() override { return clock_.secondsSinceMidnight(); }
  using Clock::wait;
  // Throws RunEnd (timed out) the first time the deadline is reached.
  void wait(double deadline, std::span<const WakeSource> sources) override;
  void waitOnce(double deadline, std::span<const WakeSource> sources) override;
  // Kept to the deadline and its grace like any wait of the way out; ends nothing.
  void waitOnTheWayOut(double deadline) override;

  bool reached() const { return reached_; }

 private:
  void endWhenReached();

  Clock& clock_;
  double deadline_;
  double grace_;
  bool reached_ = false;
};

}  // namespace modemcheck
