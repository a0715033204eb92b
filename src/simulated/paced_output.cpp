/*
 * Gives outgoing bytes their arrival times and hands them over once those times have come. send()
 * fills the queue directly, or in WholeReply mode holds the bytes back until endReply() releases
 * them with the last byte's time.
 */
#include "simulated/paced_output.h"

#include <algorithm>

#include "clock/clock.h"

namespace modemcheck {

void PacedOutput::send(std::string_view bytes, double from, long baud) {
  double duration = byteSeconds(baud);
  // At 9600 baud a byte takes about 1.04 ms, but with a gap of 0.020 the larger 20 ms applies.
  if (delivery_ == Delivery::OneAtATime) duration = std::max(duration, gap_);
  for (const char c : bytes) {
    const double at = std::max(from, lineFreeAt_) + duration;
    lineFreeAt_ = at;
    const TimedByte timed{static_cast<std::uint8_t>(c), at};
    if (delivery_ == Delivery::WholeReply) {
      held_.push_back(timed);
    } else {
      queue_.push_back(timed);
    }
  }
}

void PacedOutput::endReply() {
  if (held_.empty()) return;
  const double at = held_.back().at;
  for (const TimedByte& timed : held_) queue_.push_back({timed.byte, at});
  held_.clear();
}

std::size_t PacedOutput::take(std::span<std::uint8_t> into, double now) {
  std::size_t count = 0;
  while (count < into.size() && !queue_.empty() && queue_.front().at <= now) {
    into[count++] = queue_.front().byte;
    queue_.pop_front();
  }
  return count;
}

double PacedOutput::nextArrival(double now) const {
  // Skips bytes that have arrived but were not taken; they are no future event.
  const auto next = std::find_if(queue_.begin(), queue_.end(),
                                 [now](const TimedByte& timed) { return timed.at > now; });
  return next == queue_.end() ? kNoDeadline : next->at;
}

void PacedOutput::discard() {
  queue_.clear();
  held_.clear();
}

}  // namespace modemcheck
