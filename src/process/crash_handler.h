#pragma once

namespace modemcheck {

// On a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) the terminal is given back in a state the
// user can type in, then the signal takes its usual course (a core dump where enabled).
void installCrashHandler();

}  // namespace modemcheck
