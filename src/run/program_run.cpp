#include "run/program_run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "cli/exit_status.h"
#include "cli/shown_text.h"
#include "process/crash_handler.h"
#include "process/termination_signals.h"
#include "report/plugin_line.h"
#include "run/after_run.h"
#include "run/program_services.h"
#include "run/run_finish.h"

namespace modemcheck {

void startProgram() {
  std::signal(SIGPIPE, SIG_IGN);
  installCrashHandler();
}

RunFinish runProgram(PreparedRun& run, RunResult& result) {
  const RunPlan& plan = run.plan;
  try {
    // The signals are held until the display has given the terminal back.
    TerminationSignals signals;
    Display display(plan);
    if (auto tooSmall = display.tooSmall()) {
      // The screen cannot show even the fatal-error report.
      std::fprintf(stderr, "modemcheck: %s\n", tooSmall->c_str());
      RunFinish finish;
      finish.stated = finish.exit = kExitFatal;
      finish.ran = false;
      return finish;
    }
    display.start();
    ProgramServices services(plan, run.setup, run.sinks(), display);
    Session session(plan, services.services(), run.setup);
    result = session.runCheck();
    return finishRun(run, session, result);
  } catch (const std::exception& error) {
    // Anything the session's own handlers did not see (setting up the run): never
    // std::terminate.
    result.internalError = error.what();
    RunFinish finish;
    finish.stated = finish.exit = plan.check() ? kPluginUnknown : kExitInternal;
    if (plan.check()) {
      const std::string line = pluginUsageError("internal error: " + result.internalError).line;
      std::fputs(line.c_str(), stdout);
      if (std::fflush(stdout) != 0) result.outputError = errno;
    }
    return finish;
  }
}

int sayAfterRun(const PreparedRun& run, const RunResult& result, const RunFinish& finish) {
  if (!finish.ran) return finish.exit;
  // A check says everything in its output, which engines read; standard error (which some
  // show as part of it) is left for the one thing that output cannot say: that it was lost.
  // A replay of a check still says how it compares with its recording.
  if (run.plan.check()) {
    if (result.outputError != 0)
      std::fprintf(stderr, "modemcheck: write error: %s\n", std::strerror(result.outputError));
    if (!run.recording) return finish.exit;
  } else {
    for (const std::string& failure : finish.failures)
      std::fprintf(stderr, "modemcheck: %s\n", failure.c_str());
    for (const std::string& line : afterRunLines(run.plan, result, finish.exit))
      std::fprintf(stderr, "modemcheck: %s\n", line.c_str());
  }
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
