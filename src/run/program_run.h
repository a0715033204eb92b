#pragma once

#include <optional>

#include "run/prepared_run.h"
#include "run/run_finish.h"
#include "run/session.h"

namespace modemcheck {

// Sets the process up for a run: a closed pipe is an error to see, not a signal to die of, and
// the crash handler restores the terminal.
void startProgram();

// The run on the program's own services and display, finished (its outputs written and its
// status decided); `result` gets what it found. A display too small to show anything ends it
// before anything is touched.
RunFinish runProgram(PreparedRun& run, RunResult& result);

// Says on standard error what follows the run, and gives the program's exit status.
int sayAfterRun(const PreparedRun& run, const RunResult& result, const RunFinish& finish);

}  // namespace modemcheck
