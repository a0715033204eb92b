#include "console/input_clock.h"

#include <algorithm>
#include <cmath>

#include "process/run_end.h"

namespace modemcheck {
namespace {

constexpr std::int64_t kHundredthsPerDay = 8640000;

std::int64_t hundredthsOf(double seconds) {
  return static_cast<std::int64_t>(std::floor(seconds * 100.0 + 1e-6));
}

}  // namespace

std::string InputClock::keyPoll() {
  for (;;) {
    if (auto key = keys_.takeKey(clock_.monotonicNow())) return *key;
    if (keys_.atEnd() && keys_.isStream()) throw RunEnd{0};
    if (!keys_.isStream()) return {};
    clock_.wait(kNoDeadline, keys_.wakeSource());
  }
}

std::string InputClock::waitForKey() {
  std::string key;
  while (key.empty()) {
    key = keyPoll();
    if (!key.empty()) break;
    // A terminal that hung up or a script that ran out: nothing will ever come.
    if (keys_.atEnd()) throw RunEnd{0};
    clock_.wait(kNoDeadline, keys_.wakeSource());
  }
  return key;
}

void InputClock::discardPendingKeys() {
  if (keys_.isStream()) return;  // each further byte is a key the user may still want to give
  while (keys_.takeKey(clock_.monotonicNow())) {
  }
}

InputClock::Reading InputClock::read() {
  if (!anchored_) {
    anchorOfDay_ = clock_.secondsSinceMidnight();
    anchorMonotonic_ = clock_.monotonicNow();
    anchored_ = true;
  }
  double seconds = anchorOfDay_ + (clock_.monotonicNow() - anchorMonotonic_);
  return {hundredthsOf(seconds), seconds};
}

float InputClock::clockSeconds() {
  std::int64_t ofDay = std::clamp<std::int64_t>(hundredthsOf(clock_.secondsSinceMidnight()), 0,
                                                kHundredthsPerDay - 1);
  return static_cast<float>(static_cast<double>(ofDay) / 100.0);
}

ClockDeadline InputClock::deadlineAfter(double seconds) {
  return {read().hundredths + std::llround(seconds * 100.0)};
}

bool InputClock::clockPassed(ClockDeadline deadline) {
  return read().hundredths > deadline.hundredths;
}

bool InputClock::clockReached(ClockDeadline deadline) {
  return read().hundredths >= deadline.hundredths;
}

void InputClock::sleepUntilPassed(ClockDeadline deadline, const WakeSource& source) {
  sleepUntilHundredths(deadline.hundredths + 1, source);
}

void InputClock::sleepUntilReached(ClockDeadline deadline, const WakeSource& source) {
  sleepUntilHundredths(deadline.hundredths, source);
}

void InputClock::sleepUntilHundredths(std::int64_t target, const WakeSource& source) {
  Reading now = read();
  if (now.hundredths >= target) return;
  // Wake a hair after the hundredth begins, so the reading then is the target and not one short.
  double wake = clock_.monotonicNow() + (static_cast<double>(target) / 100.0 - now.seconds) + 1e-6;
  // Any moment of that hundredth reads the same, so one sleep serves where a pause needs two.
  clock_.waitOnce(wake, {&source, 1});
}

void InputClock::pauseFor(double seconds) {
  double until = clock_.monotonicNow() + seconds;
  while (clock_.monotonicNow() < until) clock_.wait(until);
}

}  // namespace modemcheck
