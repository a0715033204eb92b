#pragma once

// process/: what belongs to no subsystem: the end-of-run exception, the termination signals,
// the crash handler and the async-signal-safe emergency restore. Includes nothing of the
// program, so every folder may use it.

namespace modemcheck {

// Ends the run from wherever it is: thrown, caught in main, which returns `status` after the
// destructors on the way have released the port and restored the terminal.
struct RunEnd {
  int status;
  bool timedOut = false;  // the run's --timeout was reached
};

// The status a run that timed out ends with before its mode gives it its own.
inline constexpr int kRunEndTimedOut = 3;

}  // namespace modemcheck
