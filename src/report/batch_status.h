#pragma once

#include "cli/exit_status.h"
#include "report/run_outcome.h"

namespace modemcheck {

// What an unattended run found, as the status of its mode (the statuses are in
// cli/exit_status.h); run/run_status.h adds what became of the run's outputs.
int batchStatus(const RunOutcome& outcome);
// The same for --check: a modem that failed a test is WARNING; with no modem tested, a port
// that is silent or whose device is gone CRITICAL, one the check could not use (held by another
// program, no permission) UNKNOWN; and a run that gives no verdict UNKNOWN. With a modem tested,
// its status is the run's, whatever the other ports given hold.
int checkStatus(const RunOutcome& outcome);

}  // namespace modemcheck
