#pragma once

// The one place that decides a run's exit status. Everything that states it (the process's exit,
// the --check line, the report, the metrics, the log's end record) takes it from here, so they
// cannot disagree; README's table of exit statuses is this function's table.

#include <optional>

#include "report/run_outcome.h"
#include "run/run_plan.h"

namespace modemcheck {

// What became of a run's outputs. A file asked for and not written whole counts; one not asked
// for never does.
struct OutputFaults {
  bool standardOutput = false;  // the screen's lines, the report on "-" or the plugin line
  bool report = false;          // --report
  bool metrics = false;         // --metrics
  bool log = false;             // --log: it lacks some of the run, or its end
  // A file was given up because the run's --timeout was reached while it was being written.
  bool boundReached = false;

  bool anyFile() const { return report || metrics || log; }
  bool any() const { return standardOutput || anyFile(); }
};

// The status of a run in its mode. For a replay, `replayAgrees` empty gives the status of the
// replayed run itself, in the mode it was recorded in (what the replay's report states); with it,
// the replay's own exit status.
//
// Where two apply, the one that says the least was delivered wins:
//   interactive and --batch: 128 + N for a signal, then standard output (1; --batch 5), then a
//     file given up at the bound (--batch 7: the run reached its --timeout), then a file not
//     written (4), then what the run found;
//   --check: anything that is not a verdict is UNKNOWN, a lost output file included;
//   --replay: standard output (5), then a file not written (4), then whether it agrees (0 or 1).
int decideExitStatus(const RunPlan& plan, const RunOutcome& outcome, const OutputFaults& faults,
                     std::optional<bool> replayAgrees = std::nullopt);

}  // namespace modemcheck
