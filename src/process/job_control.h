#pragma once

#include <functional>

namespace modemcheck {

// Stopping and continuing the run like a full-screen terminal program. SIGTSTP (kill -TSTP, or
// Ctrl+Z on another terminal of the job) gives the terminal back and stops the process; SIGCONT
// (fg, bg, kill -CONT) sets the terminal up again and redraws the screen, and the run goes on
// where it was. The serial port stays as it is meanwhile. Both signals are held off except while
// the program sleeps in the clock's wait, like the termination signals, so the terminal is never
// handed back in the middle of drawing.
class JobControl {
 public:
  // `release` gives the terminal its settings back; `takeBack` sets it up for the run again and
  // redraws what the run has shown.
  JobControl(std::function<void()> release, std::function<void()> takeBack);
  ~JobControl();

  JobControl(const JobControl&) = delete;
  JobControl& operator=(const JobControl&) = delete;

  // Acts on a stop or continue that arrived during the last sleep. Called by the clock.
  static void actOnPending();
};

}  // namespace modemcheck
