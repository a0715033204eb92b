#pragma once

#include <array>
#include <memory>

#include "trace/recording.h"
#include "trace/replay_clock.h"
#include "trace/replay_keys.h"
#include "trace/replay_line.h"

namespace modemcheck {

// What a replay puts in place of the machine: virtual time from the recorded time of day, the
// recorded ports (none where the recording had nothing) and the recorded keys.
class ReplayServices {
 public:
  explicit ReplayServices(const Recording& recording);
  ReplayServices(const ReplayServices&) = delete;
  ReplayServices& operator=(const ReplayServices&) = delete;

  ReplayClock& clock() { return clock_; }
  std::array<SerialLine*, 4> lines() const;
  ReplayKeys& keys() { return keys_; }

 private:
  ReplayClock clock_;
  std::array<std::unique_ptr<ReplayLine>, 4> lines_;
  ReplayKeys keys_;
};

}  // namespace modemcheck
