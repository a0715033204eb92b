#pragma once

#include <memory>
#include <optional>

#include "clock/real_clock.h"
#include "clock/run_deadline.h"
#include "console/keys/no_keyboard.h"
#include "console/model/screen_model.h"
#include "console/terminal/plain_output.h"
#include "console/terminal/terminal_keyboard.h"
#include "console/terminal/terminal_renderer.h"
#include "console/terminal/terminal_sequences.h"
#include "process/job_control.h"
#include "run/run_plan.h"
#include "run/run_services.h"
#include "serial/port_guard.h"
#include "serial/serial_line.h"
#include "trace/replay_services.h"

namespace modemcheck {

// Where the run's screen goes. Standard output carries only the plugin line with --check, and
// only the report with --report=-; the screen then goes to the controlling terminal, if it is
// not standard output itself, or nowhere. A monitoring system's check draws no screen at all.
// A terminal whose kind TERM names and terminfo cannot draw on (dumb, unknown) gets the plain
// lines a redirected standard output gets.
struct OutputPlan {
  explicit OutputPlan(const RunPlan& plan);
  bool outputIsTerminal;
  bool stdoutTaken;
  std::optional<TerminalSequences> sequences;  // nothing: the terminal cannot be drawn on
  bool plainOutput;  // the screen is printed as plain lines on standard output
  struct Display {
    explicit Display(int descriptor) : fd(descriptor) {}
    ~Display();
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    int fd;
  } display;
  // The screen is standard output itself: there the fatal-error report follows the screen.
  bool displayIsStdout() const;
};

// The services of the program itself: the real clock, or the recording's for a replay; the
// devices of the plan (termios or rfc2217), the simulated modem, or the recorded lines; the
// terminal or plain output; the keyboard, no keys, or the recorded keys.
class ProgramServices {
 public:
  // `sinks`: where the run is recorded (the log, the replay's record of itself). `setup`: when
  // the run began, from which its --timeout counts.
  ProgramServices(const RunPlan& plan, const RunSetup& setup, std::vector<LogSink*> sinks);
  ProgramServices(const ProgramServices&) = delete;
  ProgramServices& operator=(const ProgramServices&) = delete;

  RunServices& services() { return *services_; }

 private:
  RealClock realClock_;
  std::optional<ReplayServices> replayed_;
  Clock& runClock_;
  std::optional<RunDeadline> bounded_;
  Clock& baseClock_;
  // The run's guard (what may be used, the lock files held); made before the lines that use it
  // and ended after them.
  std::unique_ptr<PortGuard> guard_;
  PortTable<std::unique_ptr<SerialLine>> lines_;
  OutputPlan output_;
  TerminalSize size_;
  ScreenModel model_;
  std::unique_ptr<TerminalRenderer> renderer_;
  std::unique_ptr<PlainOutput> plain_;
  Screen screen_;
  NoKeyboard noKeyboard_;
  std::unique_ptr<TerminalKeyboard> keyboard_;
  std::optional<JobControl> jobControl_;
  std::optional<RunServices> services_;
};

// The screen model needs a scrolling region and a row below it. A display with fewer rows can
// show nothing at all, not even the fatal-error report: what to say before anything is touched.
std::optional<std::string> displayTooSmall(const RunPlan& plan);

}  // namespace modemcheck
