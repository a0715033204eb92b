#pragma once

#include <cstdint>
#include <source_location>

namespace mc {

// An impossible argument to a console or text operation. Thrown where it happens, caught in
// main, which writes the fatal-error report and ends the run with status 255.
struct FatalError {
  int code;               // 5: impossible argument, 6: number out of range
  std::uint32_t address;  // stable identifier of the failing call site, shown as XXXX:XXXX
};

[[noreturn]] void raiseFatalError(int code,
                                  std::source_location where = std::source_location::current());

}  // namespace mc
