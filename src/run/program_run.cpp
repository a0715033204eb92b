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
#include "run/run_finish.h"

namespace modemcheck {

std::optional<int> startProgram(const RunPlan& plan) {
  std::signal(SIGPIPE, SIG_IGN);
  installCrashHandler();
  if (auto tooSmall = displayTooSmall(plan)) {
    std::fprintf(stderr, "modemcheck: %s\n", tooSmall->c_str());
    return kExitFatal;
  }
  return std::nullopt;
}

RunFinish runProgram(PreparedRun& run, RunResult& result) {
  const RunPlan& plan = run.plan;
  try {
    TerminationSignals signals;
    ProgramServices services(plan, run.setup, run.sinks());
    Session session(plan, services.services(), run.setup);
    result = session.runCheck();
    return finishRun(run, session, result);
  } catch (const std::exception& error) {
    // Anything the session's own handlers did not see (setting up the run): never
    // std::terminate.
    result.internalError = error.what();
    RunFinish finish;
    finish.stated = finish.exit = plan.check() ? kPluginUnknown : kExitInternal;
    return finish;
  }
}

int sayAfterRun(const PreparedRun& run, const RunResult& result, const RunFinish& finish) {
  for (const std::string& failure : finish.failures)
    std::fprintf(stderr, "modemcheck: %s\n", failure.c_str());
  for (const std::string& line : afterRunLines(run.plan, result, finish.exit))
    std::fprintf(stderr, "modemcheck: %s\n", line.c_str());
  if (!run.recording || finish.faults.any()) return finish.exit;
  // What the reader passed over, said once the screen is done with.
  for (const LogNote& note : run.recording->notes)
    std::fprintf(stderr, "modemcheck: %s:%ld: note: %s\n", shownText(run.plan.replayPath).c_str(),
                 note.line, note.message.c_str());
  if (finish.replayDifference) {
    std::fprintf(stderr, "modemcheck: the replay differs from %s: %s\n",
                 shownText(run.plan.replayPath).c_str(), finish.replayDifference->c_str());
  }
  return finish.exit;
}

}  // namespace modemcheck
