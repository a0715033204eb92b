#pragma once

#include <string>

#include "report/run_outcome.h"

namespace modemcheck {

// The run's outcome in the Prometheus text exposition format, for node_exporter's textfile
// collector: every sample a gauge named modemcheck_*, labelled with the COM port the run is about
// and its device, no time stamps (the collector refuses them), ended by a newline. A test's
// verdict is 1 passed, 0 failed, and absent when the test did not run.
std::string metricsText(const RunOutcome& outcome);

}  // namespace modemcheck
