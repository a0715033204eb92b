#pragma once

#include <optional>

#include "clock/virtual_clock.h"

namespace modemcheck {

// Virtual time for a replay, starting at the recorded time of day. When the recorded run was
// ended by a termination signal, the wait that reaches that moment ends the replay the same way.
class ReplayClock : public Clock {
 public:
  ReplayClock(double daySeconds, std::optional<double> signalAt, int signal)
      : clock_(daySeconds), signalAt_(signalAt), signal_(signal) {}

  double monotonicNow() override { return clock_.monotonicNow(); }
  double secondsSinceMidnight() override { return clock_.secondsSinceMidnight(); }
  using Clock::wait;
  void wait(double deadline, std::span<const WakeSource> sources) override;
  // The recorded signal has ended the replay already; time moves on as it did then.
  void waitOnTheWayOut(double deadline) override { clock_.waitOnTheWayOut(deadline); }

  // The recorded run did something at `at`, which the replay does now: where the replay is
  // earlier (the real run spent time between its waits, and woke from each a little late), its
  // time moves on to the recorded moment, so every later wait is measured as it was then.
  void catchUp(double at);

 private:
  VirtualClock clock_;
  std::optional<double> signalAt_;
  int signal_;
};

}  // namespace modemcheck
