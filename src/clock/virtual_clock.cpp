#include "clock/virtual_clock.h"

#include <cmath>

namespace modemcheck {

double VirtualClock::secondsSinceMidnight() {
  double seconds = startOfDay_ + now_;
  for (const WallStep& step : wallSteps_) {
    if (now_ >= step.when) seconds += step.seconds;
  }
  double ofDay = std::fmod(seconds, 86400.0);
  return ofDay < 0 ? ofDay + 86400.0 : ofDay;
}

void VirtualClock::wait(double deadline, std::span<const WakeSource> sources) {
  // Descriptors never become ready on virtual time: only the scheduled events move it.
  deadline = earliestWake(deadline, sources);
  if (!std::isfinite(deadline)) {
    throw SimulationStalled("a wait on virtual time with nothing that could end it");
  }
  if (deadline > now_) now_ = deadline;
}

}  // namespace modemcheck
