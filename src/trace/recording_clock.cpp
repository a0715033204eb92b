#include "trace/recording_clock.h"

#include <string>

#include "process/run_end.h"
#include "trace/log_vocabulary.h"

namespace modemcheck {

template <typename Wait>
void RecordingClock::recordingTheEnd(const Wait& wait) {
  try {
    wait();
  } catch (const RunEnd& end) {
    // A wait ends the run for a termination signal (its status is 128 + the signal) or at the
    // run's --timeout, which a replay given the same bound reaches by itself.
    if (!end.timedOut)
      log_.record(recordLine(RunRecordKind::signal, std::to_string(end.status - 128)));
    throw;
  }
}

void RecordingClock::wait(double deadline, std::span<const WakeSource> sources) {
  recordingTheEnd([&] { clock_.wait(deadline, sources); });
}

void RecordingClock::waitOnce(double deadline, std::span<const WakeSource> sources) {
  recordingTheEnd([&] { clock_.waitOnce(deadline, sources); });
}

}  // namespace modemcheck
