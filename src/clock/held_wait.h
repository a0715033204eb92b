#pragma once

namespace modemcheck {

// The waits of a run's last writes, on the machine's monotonic clock (the seconds of
// RealClock::monotonicNow()). Unlike the clock's waits they go on after a termination signal:
// the signal that ended the run must not also cut short the report that says so, and signals
// stay held off while they sleep.

// Monotonic seconds now.
double heldWaitNow();

// Sleeps until `fd` has something to read or is hung up (true), or until the monotonic moment
// `deadline` (false; an infinite deadline waits as long as it takes).
bool waitReadableHeld(int fd, double deadline);

}  // namespace modemcheck
