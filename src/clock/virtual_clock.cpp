#include "clock/virtual_clock.h"

#include <cmath>

namespace modemcheck {

double VirtualClock::secondsSinceMidnight() {
  return std::fmod(startOfDay_ + now_, 86400.0);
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
