#include "clock/run_deadline.h"

#include <algorithm>

#include "process/run_end.h"

namespace modemcheck {

void RunDeadline::endWhenReached() {
  if (reached_ || clock_.monotonicNow() < deadline_) return;
  reached_ = true;
  throw RunEnd{.status = kRunEndTimedOut, .timedOut = true};
}

void RunDeadline::wait(double deadline, std::span<const WakeSource> sources) {
  endWhenReached();
  clock_.wait(std::min(deadline, reached_ ? deadline_ + grace_ : deadline_), sources);
  endWhenReached();
}

void RunDeadline::waitOnTheWayOut(double deadline) {
  clock_.waitOnTheWayOut(std::min(deadline, deadline_ + grace_));
}

void RunDeadline::waitOnce(double deadline, std::span<const WakeSource> sources) {
  endWhenReached();
  const double bound = reached_ ? deadline_ + grace_ : deadline_;
  // The run's own bound is kept as exactly as ever: only a wait that ends before it sleeps once.
  if (deadline < bound) {
    clock_.waitOnce(deadline, sources);
  } else {
    clock_.wait(bound, sources);
  }
  endWhenReached();
}

}  // namespace modemcheck
