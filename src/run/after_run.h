#pragma once

#include <string>
#include <vector>

#include "run/run_plan.h"
#include "run/session.h"

namespace modemcheck {

struct Recording;

// The lines said on standard error once the terminal is restored (before it, the screen would
// wipe them): the automatic mapping, why ports could not be used, a fault of the program, a
// failed write. From the plan and the result alone.
std::vector<std::string> afterRunLines(const RunPlan& plan, RunResult result, int status);

// How a replay compares with its recording, from the replay's record of itself: nothing when
// they agree, else the first difference.
std::optional<std::string> replayDifference(const Recording& recording,
                                            const std::string& replayRecord);

}  // namespace modemcheck
