#pragma once

#include <optional>
#include <string>

#include "trace/recording.h"

namespace modemcheck {

// Where a replay first did something else than the recorded run: each command and line change
// the check gave a port, each verdict and the end, in order, compared without their times. Empty
// when the two agree; otherwise one line naming the recorded log's line and both records.
std::optional<std::string> firstDifference(const Recording& recorded, const Recording& replayed);

}  // namespace modemcheck
