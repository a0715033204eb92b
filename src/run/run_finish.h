#pragma once

#include <optional>
#include <string>
#include <vector>

#include "run/prepared_run.h"
#include "run/run_status.h"
#include "run/session.h"

namespace modemcheck {

// How a run was finished: the status its files state, the process's exit status, and what could
// not be written.
struct RunFinish {
  int stated = 0;   // in the report, the metrics, the log's end record
  int exit = 0;     // what the process returns: `stated`, unless something failed after them
  bool ran = true;  // false: the run could not start on this display, and nothing follows it
  OutputFaults faults;
  // What could not be written, in words, in the order it happened: said on standard error.
  std::vector<std::string> failures;
  // A replay: the first difference from the recording, when there is one.
  std::optional<std::string> replayDifference;
};

// Finishes a run that `session` has run to `result`: decides its status, has every output state
// it (the report and metrics written to their prepared places, the log's end record), then makes
// the files visible, then the --check line. A failure before the first file is made visible
// changes what all of them state; one after it changes only the exit status.
RunFinish finishRun(PreparedRun& run, Session& session, RunResult& result);

}  // namespace modemcheck
