#include "trace/recording_clock.h"

#include <string>

#include "process/run_end.h"

namespace modemcheck {

void RecordingClock::wait(double deadline, std::span<const WakeSource> sources) {
  try {
    clock_.wait(deadline, sources);
  } catch (const RunEnd& end) {
    // A wait ends the run for a termination signal (its status is 128 + the signal) or at the
    // run's --timeout, which a replay given the same bound reaches by itself.
    if (!end.timedOut) log_.record("signal " + std::to_string(end.status - 128));
    throw;
  }
}

}  // namespace modemcheck
