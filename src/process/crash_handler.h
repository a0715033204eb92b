#pragma once

namespace modemcheck {

// Signals that end the process without the normal unwinding: the crashes (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) and every other signal whose default action ends the process and that
// no one handles (SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR,
// SIGSTKFLT, SIGTRAP, SIGSYS and the real-time signals). On any of them the terminal is given back
// in a state the user can type in and the open serial device gets its settings back with DTR
// dropped, then the signal takes its usual course (a core dump where enabled). The termination
// signals (SIGTERM, SIGHUP, SIGINT, SIGQUIT) end the run through the unwinding instead.
void installCrashHandler();

}  // namespace modemcheck
