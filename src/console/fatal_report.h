#pragma once

#include "console/input_clock.h"
#include "console/model/fatal_error.h"

namespace modemcheck {

// Writes the fatal-error report to `outFd`. With `awaitKey` (neither standard input nor standard
// output redirected) it then asks for a key, so the report can be read before the run ends.
void reportFatalError(const FatalError& error, InputClock& console, int outFd, bool awaitKey);

}  // namespace modemcheck
