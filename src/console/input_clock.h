#pragma once

#include <cstdint>
#include <string>

#include "clock/clock.h"
#include "console/keys/key_source.h"
#include "console/settle_pause.h"

namespace modemcheck {

// A moment on the clockSeconds scale, counted in hundredths. The scale starts at the time of day
// of the first reading and then goes on with the monotonic clock, so that a wait keeps its length
// whatever the time of day does meanwhile: midnight, a daylight saving change, a clock being set.
struct ClockDeadline {
  std::int64_t hundredths;
};

// Keyboard, time of day and pauses, as the check uses them.
class InputClock {
 public:
  InputClock(Clock& clock, KeySource& keys) : clock_(clock), keys_(keys), pause_(clock) {}

  // The oldest key typed and not yet taken, or "" (never waits on a terminal). On input that is
  // not a terminal it waits for the next byte; at its end the run ends with status 0.
  std::string keyPoll();
  // The next key; a key typed earlier satisfies it at once.
  std::string waitForKey();
  // Drops every key typed so far.
  void discardPendingKeys();

  // Seconds since local midnight, carried to hundredths.
  float clockSeconds();
  // Steady seconds, for measuring how long a step took.
  double monotonicSeconds() { return clock_.monotonicNow(); }

  ClockDeadline deadlineAfter(double seconds);
  bool clockPassed(ClockDeadline deadline);   // clockSeconds() has gone beyond the deadline
  bool clockReached(ClockDeadline deadline);  // clockSeconds() is no longer below it
  // Sleeps until the clock could have passed (reached) the deadline, or a source wakes it.
  void sleepUntilPassed(ClockDeadline deadline, const WakeSource& source = {});
  void sleepUntilReached(ClockDeadline deadline, const WakeSource& source = {});

  void settlePause() { pause_.settlePause(); }
  void cutInPause() { pause_.cutInPause(); }
  // Sleeps for `seconds` without looking at anything else.
  void pauseFor(double seconds);

  const SettlePause& pause() const { return pause_; }

 private:
  struct Reading {
    std::int64_t hundredths;  // on the deadlines' scale
    double seconds;           // the same moment at full precision
  };
  Reading read();
  void sleepUntilHundredths(std::int64_t target, const WakeSource& source);

  Clock& clock_;
  KeySource& keys_;
  SettlePause pause_;
  bool anchored_ = false;
  double anchorOfDay_ = 0;  // the time of day at the first reading
  double anchorMonotonic_ = 0;
};

}  // namespace modemcheck
