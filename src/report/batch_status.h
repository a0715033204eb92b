#pragma once

#include "report/run_outcome.h"

namespace modemcheck {

// The exit status of an unattended run, from what it found.
inline constexpr int kBatchPassed = 0;      // a modem found, both tests passed
inline constexpr int kBatchTestFailed = 1;  // a modem found, a test failed
inline constexpr int kBatchUsage = 2;       // a wrong command line
inline constexpr int kBatchNoModem = 3;     // no modem answered
inline constexpr int kBatchTimedOut = 7;    // --timeout was reached before the run's end
inline constexpr int kBatchTestNotRun = 6;  // a modem found, a test could not run, none failed
inline constexpr int kBatchFatal = 255;     // a fatal error; 128 + N after signal N

int batchStatus(const RunOutcome& outcome);

}  // namespace modemcheck
