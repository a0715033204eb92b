#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "console/keys/key_source.h"
#include "trace/recording.h"

namespace modemcheck {

// The keys a recorded run took, each available from the moment it was taken then. When they
// have run out the input has ended, as it had in the recording (a file at its end, a terminal
// that hung up), from the moment the recording saw it end.
class ReplayKeys : public KeySource {
 public:
  ReplayKeys(Clock& clock, const Recording& recording)
      : clock_(clock),
        keys_(recording.keys),
        stream_(recording.keysStream),
        endAt_(recording.inputEndAt) {}

  std::optional<std::string> takeKey(double now) override;
  bool atEnd() const override;
  bool isStream() const override { return stream_; }
  WakeSource wakeSource() const override;

 private:
  Clock& clock_;
  const std::vector<RecordedKey>& keys_;
  bool stream_;
  std::optional<double> endAt_;
  std::size_t next_ = 0;
};

}  // namespace modemcheck
