#pragma once

#include <optional>

#include "run/prepared_run.h"
#include "run/run_finish.h"
#include "run/session.h"

namespace modemcheck {

// Sets the process up for a run (a closed pipe is an error to see, not a signal to die of; the
// crash handler restores the terminal); the status of a run that cannot start on this display.
std::optional<int> startProgram(const RunPlan& plan);

// The run on the program's own services, finished (its outputs written and its status decided);
// `result` gets what it found.
RunFinish runProgram(PreparedRun& run, RunResult& result);

// Says on standard error what follows the run, and gives the program's exit status.
int sayAfterRun(const PreparedRun& run, const RunResult& result, const RunFinish& finish);

}  // namespace modemcheck
