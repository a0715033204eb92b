/*
 * Hands waits to the virtual clock until one would reach the recorded signal. Time then moves to
 * that moment and RunEnd is thrown with 128 plus the signal, so 15 gives 143.
 */
#include "trace/replay_clock.h"

#include "process/run_end.h"

namespace modemcheck {

void ReplayClock::wait(double deadline, std::span<const WakeSource> sources) {
  if (signalAt_) {
    double until = earliestWake(deadline, sources);
    if (until >= *signalAt_) {
      catchUp(*signalAt_);
      throw RunEnd{128 + signal_};
    }
  }
  clock_.wait(deadline, sources);
}

void ReplayClock::catchUp(double at) {
  double behind = at - clock_.monotonicNow();
  if (behind > 0.0) clock_.advance(behind);
}

}  // namespace modemcheck
