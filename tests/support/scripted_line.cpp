/*
 * Keeps bytes in a queue ordered by arrival time, from which read() takes those already due and
 * nextEventTime() finds the next still to come. Both rely on the order arrive() maintains.
 */
#include "support/scripted_line.h"

#include <algorithm>

namespace modemcheck {

void ScriptedLine::arrive(double at, std::string_view bytes, double spacing) {
  for (char c : bytes) {
    Arrival next{at, static_cast<std::uint8_t>(c)};
    if (pending_.empty() || pending_.back().at <= at) {
      pending_.push_back(next);
      at += spacing;
      continue;
    }
    // Inserting after equal times keeps bytes of the same moment in the order they were scripted;
    // with 1.0 and 3.0 queued, a byte at 2.0 lands between them.
    auto place = std::upper_bound(pending_.begin(), pending_.end(), next,
                                  [](const Arrival& a, const Arrival& b) { return a.at < b.at; });
    pending_.insert(place, next);
    at += spacing;
  }
}

bool ScriptedLine::open(const LineSettings& settings) {
  if (refuseOpen_) return false;
  settings_ = settings;
  open_ = true;
  return true;
}

std::size_t ScriptedLine::read(std::span<std::uint8_t> into) {
  std::size_t got = 0;
  double now = clock_.monotonicNow();
  while (got < into.size() && !pending_.empty() && pending_.front().at <= now) {
    into[got++] = pending_.front().byte;
    pending_.pop_front();
  }
  return got;
}

std::size_t ScriptedLine::write(std::span<const std::uint8_t> bytes) {
  sent_.append(bytes.begin(), bytes.end());
  return bytes.size();
}

// Bytes due now or earlier are skipped even if unread, so read first, then wait.
double ScriptedLine::nextEventTime() const {
  // Arrivals are kept in time order, so the first one still to come is found by bisection.
  auto next = std::upper_bound(pending_.begin(), pending_.end(), clock_.monotonicNow(),
                               [](double now, const Arrival& a) { return now < a.at; });
  return next == pending_.end() ? kNoDeadline : next->at;
}

}  // namespace modemcheck
