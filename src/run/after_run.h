#pragma once

#include <string>
#include <vector>

#include "report/report_file.h"
#include "run/run_plan.h"
#include "run/session.h"

namespace modemcheck {

struct Recording;

// Writes what follows a run on standard output (the plugin line) and in the report, and gives
// the run's exit status in its mode. Termination signals are still held off here, so a second
// one cannot cut the report short.
int writeRunResults(const RunPlan& plan, RunResult& result);

// The --metrics file: read by node_exporter, which runs as another user, so 0644 whatever the
// umask; written beside its place under a name the collector does not read, then renamed.
ReportFile metricsFile(const std::string& path);

// The lines said on standard error once the terminal is restored (before it, the screen would
// wipe them): the automatic mapping, why ports could not be used, a fault of the program, a
// failed write. From the plan and the result alone.
std::vector<std::string> afterRunLines(const RunPlan& plan, RunResult result, int status);

// How a replay compares with its recording, from the replay's record of itself: nothing when
// they agree, else the first difference.
std::optional<std::string> replayDifference(const Recording& recording,
                                            const std::string& replayRecord);

}  // namespace modemcheck
