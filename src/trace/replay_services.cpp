#include "trace/replay_services.h"

namespace modemcheck {

ReplayServices::ReplayServices(const Recording& recording)
    : clock_(recording.daySeconds, recording.signalAt, recording.signal), keys_(clock_, recording) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (recording.ports[i].behind != RecordedPort::Behind::nothing)
      lines_[i] = std::make_unique<ReplayLine>(clock_, recording.ports[i]);
  }
}

std::array<SerialLine*, 4> ReplayServices::lines() const {
  return {lines_[0].get(), lines_[1].get(), lines_[2].get(), lines_[3].get()};
}

}  // namespace modemcheck
