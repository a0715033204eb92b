/*
 * Builds the replay's lines and keys on one shared clock, so a catch-up in one moves time for the
 * others. The recording must outlive this object, which keeps references into it.
 */
#include "trace/replay_services.h"

namespace modemcheck {

ReplayServices::ReplayServices(const Recording& recording)
    : clock_(recording.daySeconds, recording.signalAt, recording.signal), keys_(clock_, recording) {
  for (ComPort port : allComPorts()) {
    if (recording.ports[port].behind != RecordedPort::Behind::nothing)
      lines_[port] = std::make_unique<ReplayLine>(clock_, recording.ports[port]);
  }
}

PortTable<SerialLine*> ReplayServices::lines() const {
  PortTable<SerialLine*> lines;
  // Ports with nothing behind them come out as null.
  for (ComPort port : allComPorts()) lines[port] = lines_[port].get();
  return lines;
}

}  // namespace modemcheck
