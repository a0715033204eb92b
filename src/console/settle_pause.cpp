#include "console/settle_pause.h"

namespace modemcheck {

void SettlePause::cutInPause() {
  started_ = true;
  tonesEnd_ = clock_.monotonicNow() + (1 + kTicksPerPause) * kTick;
}

void SettlePause::settlePause() {
  double now = clock_.monotonicNow();
  if (!started_ || now >= tonesEnd_) {
    // The tone clock is stopped: the first tone starts on the clock's first tick, one tick on.
    started_ = true;
    tonesEnd_ = now + (1 + kTicksPerPause) * kTick;
    return;
  }
  // Both requests of this pause are queued once the previous tones are down to their last tick.
  double released = tonesEnd_ - kTick;
  while (clock_.monotonicNow() < released) clock_.wait(released);
  tonesEnd_ += kTicksPerPause * kTick;
}

}  // namespace modemcheck
