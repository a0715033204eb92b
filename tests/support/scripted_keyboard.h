#pragma once

#include <deque>
#include <string>

#include "console/keys/key_source.h"

namespace modemcheck {

// Keys a test or a demonstration types. Each key becomes available a moment after the program
// starts waiting for it (as a person answers a prompt), or at a fixed time (typed ahead).
class ScriptedKeyboard : public KeySource {
 public:
  explicit ScriptedKeyboard(Clock& clock) : clock_(clock) {}

  // Typed `delay` seconds after the program next finds no key waiting.
  void typeWhenAsked(std::string key, double delay = 0.5);
  // Typed at monotonic time `at`, whatever the program is doing.
  void typeAt(double at, std::string key);

  std::optional<std::string> takeKey(double now) override;
  bool atEnd() const override { return script_.empty(); }
  bool isStream() const override { return false; }
  WakeSource wakeSource() const override { return {.nextEvent = nextDeadline()}; }
  // When the next scripted key is typed; kNoDeadline when the script has run out.
  double nextDeadline() const;

  // True when the program waited for a key after the script ran out.
  bool ranOut() const { return ranOut_; }
  std::size_t keysLeft() const { return script_.size(); }

 private:
  struct Entry {
    std::string key;
    double at;  // fixed time, or when it was asked for plus delay once asked
    double delay;
    bool whenAsked;
    bool asked;
  };
  Clock& clock_;
  std::deque<Entry> script_;
  bool ranOut_ = false;
};

}  // namespace modemcheck
