#pragma once

#include "console/fatal_error.h"
#include "console/input_clock.h"

namespace mc {

// Writes the fatal-error report to `outFd`. With `awaitKey` (neither standard input nor standard
// output redirected) it then asks for a key, so the report can be read before the run ends.
void reportFatalError(const FatalError& error, InputClock& console, int outFd, bool awaitKey);

}  // namespace mc
