/*
 * Serves scripted keys strictly in queue order: only the front entry is examined, so a later key
 * waits behind it even when its own time has passed.
 */
#include "support/scripted_keyboard.h"

namespace modemcheck {

void ScriptedKeyboard::typeWhenAsked(std::string key, double delay) {
  script_.push_back({std::move(key), kNoDeadline, delay, true, false});
}

void ScriptedKeyboard::typeAt(double at, std::string key) {
  script_.push_back({std::move(key), at, 0.0, false, false});
}

std::optional<std::string> ScriptedKeyboard::takeKey(double now) {
  if (script_.empty()) {
    ranOut_ = true;
    return std::nullopt;
  }
  Entry& next = script_.front();
  // The first ask starts the delay: asked at 10.0 with delay 0.5, the key comes from 10.5. Before
  // that ask, nextDeadline() gives kNoDeadline.
  if (next.whenAsked && !next.asked) {
    next.asked = true;
    next.at = clock_.monotonicNow() + next.delay;
  }
  if (now < next.at) return std::nullopt;
  std::string key = std::move(next.key);
  script_.pop_front();
  return key;
}

double ScriptedKeyboard::nextDeadline() const {
  if (script_.empty()) return kNoDeadline;
  return script_.front().at;
}

}  // namespace modemcheck
