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

}  // namespace modemcheck
