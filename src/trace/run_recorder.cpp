/*
 * Wraps a run's clock, lines and keys in recording versions that share one log, and hands these
 * wrappers to the check. The wrappers stay owned here, so the recorder must outlive their use.
 */
#include "trace/run_recorder.h"

namespace modemcheck {

RunRecorder::RunRecorder(Clock& clock, const std::vector<LogSink*>& sinks,
                         const RunDescription& run)
    : log_(clock), clock_(clock, log_), screen_(log_) {
  // Sinks go in before the start records, or they would miss them.
  for (LogSink* sink : sinks) log_.addSink(*sink);
  recordRunStart(log_, run);
}

SerialLine* RunRecorder::line(ComPort port, SerialLine* device) {
  if (device == nullptr) return device;
  auto& slot = lines_[port];
  // A second call for the same port destroys the earlier wrapper.
  slot = std::make_unique<RecordingLine>(*device, port, log_);
  return slot.get();
}

PortTable<SerialLine*> RunRecorder::lines(const PortTable<SerialLine*>& devices) {
  PortTable<SerialLine*> recorded;
  for (ComPort port : allComPorts()) recorded[port] = line(port, devices[port]);
  return recorded;
}

KeySource& RunRecorder::keys(KeySource& device) {
  keys_.emplace(device, log_);
  return *keys_;
}

void RunRecorder::finish(int status) {
  if (finished_) return;
  finished_ = true;
  // A pending screen line and the left-out bytes must precede the end record, since the reader
  // refuses records after it.
  screen_.finish();
  for (ComPort port : allComPorts()) {
    if (lines_[port]) lines_[port]->tellLeftOut();
  }
  recordRunEnd(log_, status);
}

}  // namespace modemcheck
