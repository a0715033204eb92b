#pragma once

#include "cli/exit_status.h"
#include "report/run_outcome.h"

namespace modemcheck {

// The exit status of an unattended run, from what it found (the statuses are in cli/exit_status.h).
int batchStatus(const RunOutcome& outcome);

}  // namespace modemcheck
