#include "trace/trace_log.h"

#include <unistd.h>

#include <cstdio>

#include "console/terminal/write_all.h"

namespace modemcheck {

FileLogSink::~FileLogSink() {
  if (fd_ >= 0) ::close(fd_);
}

int FileLogSink::write(std::string_view line) {
  return writeAll(fd_, line);
}

TraceLog::TraceLog(Clock& clock) : clock_(clock), origin_(clock.monotonicNow()) {}

void TraceLog::record(std::string_view text) {
  char stamp[32];
  int length = std::snprintf(stamp, sizeof stamp, "%10.3f ", elapsed() * 1000.0);
  std::string line(stamp, static_cast<std::size_t>(length > 0 ? length : 0));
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
