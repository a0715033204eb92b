#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "clock/clock.h"

namespace modemcheck {

// screenPrint when standard output is not a terminal (a file, a pipe, another
// device): every line end and every CR or LF of the text goes out as CR LF, nothing wraps, and
// the fit rule still applies with the display's width W and the column counted from the
// characters written since the last line end. Other bytes are written as they are.
//
// A write that fails because the reader has gone (EPIPE; main ignores SIGPIPE) or the device has
// (EIO) ends the run quietly: modemcheck::RunEnd{141}. Any other write error (a full disk) ends it
// with OutputFailed, for main to report: output that never arrived must not pass for a run that
// was shown.
struct OutputFailed {
  int error;  // the errno of the failed write
};

class PlainOutput {
 public:
  PlainOutput(int fd, int width);
  // Writes through a non-blocking descriptor of its own on `fd` and waits for room through
  // `clock`, so a full pipe never keeps a termination signal from ending the run.
  PlainOutput(int fd, int width, Clock& clock);
  ~PlainOutput();

  PlainOutput(const PlainOutput&) = delete;
  PlainOutput& operator=(const PlainOutput&) = delete;

  void print(std::string_view text, bool lineEnd);

  // Between hold() and release(), what is printed is kept and goes out in one write at the
  // release: for lines printed one after the other with nothing done in between. A write error
  // then surfaces at the release.
  void hold() { held_ = true; }
  void release();

  // 1 + the characters written since the last line end.
  std::size_t column() const { return sinceLineEnd_ + 1; }

 private:
  void send(std::string_view bytes);

  int fd_;
  int ownFd_ = -1;
  Clock* clock_ = nullptr;
  std::size_t width_;
  std::size_t sinceLineEnd_ = 0;
  bool held_ = false;
  std::string pending_;
};

}  // namespace modemcheck
