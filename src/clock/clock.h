#pragma once

// The clock: every reading of time and every wait in the program goes through here, so a whole
// run replays on virtual time and the real program sleeps in ppoll() instead of spinning.
// Includes nothing of the program; everything else may include it.

#include <limits>
#include <span>

namespace modemcheck {

inline constexpr double kNoDeadline = std::numeric_limits<double>::infinity();

// What can end a wait before its deadline: a descriptor becoming ready, the moment at which a
// simulated device (or a key decoder's timeout) has something new, or both. Whoever owns the
// descriptor or the event hands out its own; the waiter never looks inside.
struct WakeSource {
  enum class Ready { read, write };

  int fd = -1;  // -1: no descriptor
  Ready ready = Ready::read;
  double nextEvent = kNoDeadline;  // monotonic seconds; kNoDeadline when none is scheduled
};

class Clock {
 public:
  virtual ~Clock() = default;

  // Steady seconds from an arbitrary origin; never jumps.
  virtual double monotonicNow() = 0;

  // Local time of day in seconds since local midnight, 0 <= value < 86400, at full precision.
  virtual double secondsSinceMidnight() = 0;

  // Sleeps until the monotonic moment `deadline`, the next event of one of `sources`, or one of
  // their descriptors becoming ready (or hung up), whichever comes first. May also return early
  // (a signal); callers re-check what they wait for. A deadline in the past returns at once.
  virtual void wait(double deadline, std::span<const WakeSource> sources) = 0;

  // The same wait for a waiter to whom any moment shortly after `deadline` is as good as the
  // deadline itself (one that reads the time in hundredths of a second): a clock that keeps
  // its waits exact by waking early and topping up may sleep once instead, never ending before
  // the deadline and running late by no more than a wake-up takes.
  virtual void waitOnce(double deadline, std::span<const WakeSource> sources) {
    wait(deadline, sources);
  }

  // Sleeps until `deadline` also once the run is ending (a termination signal has landed, the
  // run's bound is reached), never ending the run itself: for the short, bounded waits of the
  // way out, such as the bytes of a hang-up leaving the line before the port is closed.
  virtual void waitOnTheWayOut(double deadline) { wait(deadline); }

  void wait(double deadline, const WakeSource& source) { wait(deadline, {&source, 1}); }
  void wait(double deadline) { wait(deadline, std::span<const WakeSource>{}); }
};

// The earliest scheduled event of `sources`, or `deadline` if that comes first.
inline double earliestWake(double deadline, std::span<const WakeSource> sources) {
  for (const WakeSource& source : sources) {
    if (source.nextEvent < deadline) deadline = source.nextEvent;
  }
  return deadline;
}

}  // namespace modemcheck
