#pragma once

#include <csignal>

namespace modemcheck {

// SIGTERM, SIGHUP, SIGINT and SIGQUIT sent by another process end the run through the normal
// unwinding (terminal restored, DTR dropped, port settings put back). They stay blocked except
// while the program sleeps in the clock's wait, so they can only land there.
class TerminationSignals {
 public:
  TerminationSignals();   // installs the handlers and blocks the signals
  ~TerminationSignals();  // puts the old handlers and mask back

  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // The mask to sleep with: the current mask with the termination signals let through.
  static const sigset_t* sleepMask();

  // The first termination signal that arrived, or 0.
  static int pending();
};

}  // namespace modemcheck
