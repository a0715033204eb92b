#pragma once

#include <string>

#include "report/run_outcome.h"

namespace modemcheck {

// The run's outcome in the Prometheus text exposition format, for node_exporter's textfile
// collector: every sample a gauge named modemcheck_*, labelled with a COM port and its device, no
// time stamps (the collector refuses them), ended by a newline. Whether a modem answered is told
// for every port the run was given; the run's own series (verdicts, durations, status) are
// labelled with the port tested, or repeated for each port given when none was, so the files of
// two runs on two devices never hold the same series. A test's verdict is 1 passed, 0 failed,
// and absent when the test did not run.
std::string metricsText(const RunOutcome& outcome);

}  // namespace modemcheck
