#include "trace/trace_log.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "trace/log_format.h"

namespace modemcheck {

std::string newRunTag() {
  std::uint8_t random[6] = {};
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // No randomness yet (early boot): the process id still tells apart the runs of one moment.
    auto pid = static_cast<std::uint32_t>(::getpid());
    std::memcpy(random, &pid, sizeof pid);
  }
  std::string tag(kRunTagPrefix);
  char digits[3];
  for (std::uint8_t byte : random) {
    std::snprintf(digits, sizeof digits, "%02x", byte);
    tag += digits;
  }
  return tag;
}

TraceLog::TraceLog(Clock& clock, std::string runTag)
    : clock_(clock), origin_(clock.monotonicNow()), runTag_(std::move(runTag)) {}

void TraceLog::hold(HeldRecord& held) {
  if (held_ != nullptr && held_ != &held) {
    HeldRecord* earlier = held_;
    held_ = nullptr;
    earlier->writeHeld();
  }
  held_ = &held;
}

void TraceLog::recordAt(double at, std::string_view text) {
  if (held_ != nullptr) {
    HeldRecord* held = held_;
    held_ = nullptr;
    held->writeHeld();
  }
  lastAt_ = std::max(lastAt_, at);
  char stamp[32];
  int length = std::snprintf(stamp, sizeof stamp, "%10.3f ", lastAt_ * 1000.0);
  std::string line(stamp, static_cast<std::size_t>(length > 0 ? length : 0));
  line += runTag_;
  line += ' ';
  line += text;
  line += '\n';
  ++lines_;
  for (LogSink* sink : sinks_) {
    int error = sink->write(line);
    // One failing sink must not end the run; the first failure is told at its end.
    if (error != 0 && failure_ == 0) {
      failure_ = error;
      failedAtLine_ = lines_;
    }
  }
}

}  // namespace modemcheck
