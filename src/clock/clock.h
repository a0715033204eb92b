#pragma once

#include <limits>
#include <span>

namespace mc {

inline constexpr double kNoDeadline = std::numeric_limits<double>::infinity();

// The one place where the program reads time or waits. Everything else asks the clock, so a whole
// run can be replayed on virtual time and the real program sleeps in poll() instead of spinning.
class Clock {
 public:
  virtual ~Clock() = default;

  // Steady seconds from an arbitrary origin; never jumps.
  virtual double monotonicNow() = 0;

  // Local time of day in seconds since local midnight, 0 <= value < 86400, at full precision.
  virtual double secondsSinceMidnight() = 0;

  // Sleeps until the monotonic moment `deadline` or until one of `readFds` is readable (or hung
  // up), whichever comes first. May also return early (a signal, an event of a simulated world);
  // callers re-check what they wait for. A deadline in the past returns at once.
  virtual void waitUntil(double deadline, std::span<const int> readFds) = 0;

  // Sleeps until `fd` can take more output, or until the monotonic moment `deadline`.
  virtual void waitWritable(double deadline, int fd) = 0;
};

}  // namespace mc
