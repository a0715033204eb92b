#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "report/run_outcome.h"

namespace modemcheck {

// The version of the report's layout, written as "schema"; raised whenever a field changes
// meaning or goes away (new fields may be added within a version).
inline constexpr int kReportSchema = 1;

// The machine-readable report of a run (layout described in report.schema.json).
nlohmann::ordered_json jsonReport(const RunOutcome& outcome);

// The report as the text written to its file, ending in a line feed.
std::string reportText(const RunOutcome& outcome);

}  // namespace modemcheck
