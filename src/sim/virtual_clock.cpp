/*
 * Waits on simulated time return at once by jumping to their deadline; the descriptors passed are
 * ignored.
 */
#include "sim/virtual_clock.h"

#include <cmath>

namespace mc {

double VirtualClock::secondsSinceMidnight() {
  return std::fmod(startOfDay_ + now_, 86400.0);
}

void VirtualClock::waitUntil(double deadline, std::span<const int>) {
  jumpTo(deadline);
}

void VirtualClock::waitWritable(double deadline, int) {
  jumpTo(deadline);
}

void VirtualClock::jumpTo(double deadline) {
  if (!std::isfinite(deadline)) {
    throw SimulationStalled("a wait on virtual time with nothing that could end it");
  }
  ++waits_;
  // A deadline already past counts as a wait but never turns time back.
  if (deadline > now_) now_ = deadline;
}

}  // namespace mc
