#pragma once

#include "console/keys/key_source.h"

namespace modemcheck {

// No keyboard at all: nothing is ever read, and every wait for a key ends at once as if Enter
// had been pressed. It behaves as a stream, so there are never pending keys to throw away.
class NoKeyboard final : public KeySource {
 public:
  std::optional<std::string> takeKey(double) override { return std::string("\r"); }
  bool atEnd() const override { return false; }
  bool isStream() const override { return true; }
  WakeSource wakeSource() const override { return {}; }
};

}  // namespace modemcheck
