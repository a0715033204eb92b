#pragma once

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
  PortTable<SerialLine*> lines() const;
  ReplayKeys& keys() { return keys_; }

 private:
  ReplayClock clock_;
  PortTable<std::unique_ptr<ReplayLine>> lines_;
  ReplayKeys keys_;
};

}  // namespace modemcheck
