#pragma once

#include "clock/clock.h"

namespace modemcheck {

// The fixed pause between serial steps. It behaves like two silent tones queued on a tone
// generator whose clock ticks 1193180 / 2048 times a second: a pause returns at once, but its
// tones then play for 528 ticks, and the next pause waits until the last tick of those tones.
// Worked out from time stamps; no sound is made.
class SettlePause {
 public:
  static constexpr double kTick = 2048.0 / 1193180.0;
  static constexpr int kTicksPerPause = 495 + 33;  // tone A of 15 units, tone B of 1 unit

  explicit SettlePause(Clock& clock) : clock_(clock) {}

  void settlePause();
  // A pause that does not wait for the tones before it: they are cut off and its own start at
  // once, so the next pause still waits a whole pause from here.
  void cutInPause();

  // The moment the tones of the last pause end; for measuring how exactly pauses return.
  double tonesEnd() const { return tonesEnd_; }
  bool playing() const { return started_ && clock_.monotonicNow() < tonesEnd_; }

 private:
  Clock& clock_;
  bool started_ = false;
  double tonesEnd_ = 0.0;
};

}  // namespace modemcheck
