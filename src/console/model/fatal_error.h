#pragma once

#include <cstdint>

namespace modemcheck {

// Where a console or text operation was called from. Used as a default argument, current()
// takes the caller's file and line (both compilers support the builtins; std::source_location is
// not yet usable with every compiler the project builds with).
struct CallSite {
  static constexpr CallSite current(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE()) {
    return {file, line};
  }
  const char* file;
  unsigned line;
};

// An impossible argument to a console or text operation. Thrown where it happens, caught in
// main, which writes the fatal-error report and ends the run with status 255.
struct FatalError {
  int code;               // 5: impossible argument, 6: number out of range
  std::uint32_t address;  // stable identifier of the failing call site, shown as XXXX:XXXX
};

[[noreturn]] void raiseFatalError(int code, CallSite where = CallSite::current());

}  // namespace modemcheck
