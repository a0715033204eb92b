#pragma once

#include "console/keys/key_source.h"
#include "trace/trace_log.h"

namespace modemcheck {

// A key source that passes every key through and writes it down, and notes when the input has
// ended, so a replay takes the same keys at the same moments and ends where the input did.
class RecordingKeys : public KeySource {
 public:
  RecordingKeys(KeySource& keys, TraceLog& log) : keys_(keys), log_(log) {}

  std::optional<std::string> takeKey(double now) override;
  bool atEnd() const override;
  bool isStream() const override { return keys_.isStream(); }
  WakeSource wakeSource() const override { return keys_.wakeSource(); }

 private:
  KeySource& keys_;
  TraceLog& log_;
  mutable bool endRecorded_ = false;
};

}  // namespace modemcheck
