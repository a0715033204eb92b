#include "trace/replay_keys.h"

namespace modemcheck {

std::optional<std::string> ReplayKeys::takeKey(double now) {
  if (next_ >= keys_.size() || keys_[next_].at > now) return std::nullopt;
  return keys_[next_++].key;
}

bool ReplayKeys::atEnd() const {
  if (next_ < keys_.size()) return false;
  // A recording whose input never ended has no keys beyond these either: a replay that wants
  // more has gone another way than the run, and must end rather than wait for ever.
  return !endAt_ || clock_.monotonicNow() >= *endAt_;
}

WakeSource ReplayKeys::wakeSource() const {
  if (next_ < keys_.size()) return {.nextEvent = keys_[next_].at};
  if (endAt_ && clock_.monotonicNow() < *endAt_) return {.nextEvent = *endAt_};
  return {};
}

}  // namespace modemcheck
