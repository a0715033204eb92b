/*
 * Takes a prepared run from process setup to the program's exit status. The RunResult filled by
 * the session, and the status made from it, go on to the messages said afterwards, where a replay
 * gets a status of its own.
 */
#include "run/program_run.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "cli/exit_status.h"
#include "cli/shown_text.h"
#include "process/crash_handler.h"
#include "process/termination_signals.h"
#include "run/after_run.h"
#include "run/program_services.h"

namespace modemcheck {

std::optional<int> startProgram(const RunPlan& plan) {
  std::signal(SIGPIPE, SIG_IGN);
  installCrashHandler();
  // A terminal of one row ends here; a display whose size cannot be read passes.
  if (auto tooSmall = displayTooSmall(plan)) {
    std::fprintf(stderr, "modemcheck: %s\n", tooSmall->c_str());
    return kExitFatal;
  }
  return std::nullopt;
}

int runProgram(PreparedRun& run, RunResult& result) {
  const RunPlan& plan = run.plan;
  try {
    // Declared outside the inner block so that it still lives while writeRunResults runs.
    TerminationSignals signals;
    {
      // The block ends the session first, then the services it uses, both before anything below is
      // printed or written.
      ProgramServices services(plan, run.setup, run.sinks());
      Session session(plan, services.services(), run.setup);
      result = session.run();
    }
    // The loss is only said here; the status does not change for it.
    if (result.logFailure != 0 && run.log) {
      std::fprintf(stderr, "modemcheck: the log lacks everything from its line %ld on: %s\n",
                   result.logLostFromLine, std::strerror(result.logFailure));
    }
    return writeRunResults(plan, result);
  } catch (const std::exception& error) {
    // Anything the session's own handlers did not see (setting up the run): never
    // std::terminate.
    result.internalError = error.what();
    // Nothing is printed here: afterRunLines says internalError later.
    return plan.check() ? kPluginUnknown : kExitInternal;
  }
}

int sayAfterRun(const PreparedRun& run, const RunResult& result, int status) {
  for (const std::string& line : afterRunLines(run.plan, result, status))
    std::fprintf(stderr, "modemcheck: %s\n", line.c_str());
  // Past this line `status` no longer counts: a replay that fails its check just as the recorded
  // run did still returns kReplayAgrees, if its outputs were written.
  if (!run.recording) return status;
  // A replay whose outputs were lost says so before whether it agrees.
  if (result.outputError != 0) return kReplayOutputFailed;
  if (result.outputFileLost) return kReplayReportFailed;
  // What the reader passed over, said once the screen is done with.
  for (const LogNote& note : run.recording->notes)
    std::fprintf(stderr, "modemcheck: %s:%ld: note: %s\n", shownText(run.plan.replayPath).c_str(),
                 note.line, note.message.c_str());
  if (auto difference = replayDifference(*run.recording, run.replayRecord.text())) {
    std::fprintf(stderr, "modemcheck: the replay differs from %s: %s\n",
                 shownText(run.plan.replayPath).c_str(), difference->c_str());
    return kReplayDiffers;
  }
  return kReplayAgrees;
}

}  // namespace modemcheck
