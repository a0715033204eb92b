#pragma once

#include "clock/clock.h"
#include "trace/trace_log.h"

namespace modemcheck {

// The clock as the check sees it while a log is kept: it passes everything through, and writes
// down the termination signal that ends a wait, at the moment it ended it, so a replay stops
// where the recorded run was stopped.
class RecordingClock : public Clock {
 public:
  RecordingClock(Clock& clock, TraceLog& log) : clock_(clock), log_(log) {}

  double monotonicNow() override { return clock_.monotonicNow(); }
  double secondsSinceMidnight() override { return clock_.secondsSinceMidnight(); }
  using Clock::wait;
  void wait(double deadline, std::span<const WakeSource> sources) override;
  void waitOnce(double deadline, std::span<const WakeSource> sources) override;
  void waitOnTheWayOut(double deadline) override { clock_.waitOnTheWayOut(deadline); }

 private:
  template <typename Wait>
  void recordingTheEnd(const Wait& wait);

  Clock& clock_;
  TraceLog& log_;
};

}  // namespace modemcheck
