#pragma once

namespace modemcheck {

// Ends the run from wherever it is: thrown, caught in main, which returns `status` after the
// destructors on the way have released the port and restored the terminal.
struct RunEnd {
  int status;
};

}  // namespace modemcheck
