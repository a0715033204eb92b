#pragma once

// trace/: the record of a run and its replay. The recorder (this file) wraps the run's clock,
// serial lines and keys at their seams and listens to the screen, writing one timestamped line
// per event (trace_log.h); the reader (log_reader.h) turns a log back into a Recording, which the
// replay services (replay_line.h, replay_keys.h, replay_clock.h) play to the check on virtual
// time, and replay_comparison.h holds the two runs side by side. May include clock/, process/,
// serial/ and console/; never app/.

#include <memory>
#include <optional>
#include <vector>

#include "console/keys/key_source.h"
#include "trace/recording_clock.h"
#include "trace/recording_keys.h"
#include "trace/recording_line.h"
#include "trace/run_record.h"
#include "trace/screen_log.h"
#include "trace/trace_log.h"

namespace modemcheck {

// Everything a log records around the services of one run. Built once the services exist and
// before the check starts; its start records are written at once, the end record by finish().
class RunRecorder {
 public:
  // `clock` stamps the lines and is the one the check waits on (through clock()); every line
  // goes to each of `sinks`.
  RunRecorder(Clock& clock, const std::vector<LogSink*>& sinks, const RunDescription& run);

  // The clock, a line and the keys as the check must see them so that all of it is recorded.
  Clock& clock() { return clock_; }
  SerialLine* line(ComPort port, SerialLine* device);
  PortTable<SerialLine*> lines(const PortTable<SerialLine*>& devices);
  KeySource& keys(KeySource& device);
  ScreenCallObserver& screen() { return screen_; }

  // A record of something the run's own parts do not tell: "fatal ...", "internal-error ...".
  void note(std::string_view record) { log_.record(record); }

  // The end record. Further calls do nothing.
  void finish(int status);

  const TraceLog& log() const { return log_; }

 private:
  TraceLog log_;
  RecordingClock clock_;
  ScreenLog screen_;
  PortTable<std::unique_ptr<RecordingLine>> lines_;
  std::optional<RecordingKeys> keys_;
  bool finished_ = false;
};

}  // namespace modemcheck
