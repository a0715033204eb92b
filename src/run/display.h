#pragma once

#include <memory>
#include <optional>
#include <string>

#include "clock/real_clock.h"
#include "console/input_clock.h"
#include "console/keys/key_source.h"
#include "console/model/fatal_error.h"
#include "console/model/screen_model.h"
#include "console/screen.h"
#include "console/terminal/plain_output.h"
#include "console/terminal/terminal_keyboard.h"
#include "console/terminal/terminal_renderer.h"
#include "console/terminal/terminal_sequences.h"
#include "process/job_control.h"
#include "run/run_plan.h"

namespace modemcheck {

// Where the run's screen goes and the terminal it is read from, made once per run. Standard
// output carries only the plugin line with --check, and only the report with --report=-; the
// screen then goes to the controlling terminal, if it is not standard output itself, or nowhere.
// A monitoring system's check draws no screen at all. A terminal whose kind TERM names and
// terminfo cannot draw on (dumb, unknown) gets the plain lines a redirected standard output gets.
class Display {
 public:
  // Finds where the screen goes (opening the controlling terminal at most once) and its size;
  // touches nothing else yet.
  explicit Display(const RunPlan& plan);
  ~Display();
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // The screen model needs a scrolling region and a row below it. A display with fewer rows can
  // show nothing at all, not even the fatal-error report: what to say before anything is
  // touched.
  std::optional<std::string> tooSmall() const;

  // Takes the terminal for the run: the renderer or the plain lines, the keyboard where the run
  // reads one, and the job control that gives them back on a stop. Undone when the display ends.
  void start();

  Screen& screen() { return *screen_; }
  int width() const { return size_.width; }
  int height() const { return size_.height; }
  bool plainOutput() const { return plainOutput_; }
  // The user's keys, or nothing when the run reads none (unattended, or a replay).
  KeySource* keyboard() { return keyboard_.get(); }

  // Shows a fatal error once the check has stopped: after the screen, or on standard error when
  // standard output carries the report.
  void showFatalError(const FatalError& error, InputClock& console);

 private:
  bool interactive_;  // a person at the keyboard
  bool readsKeys_;    // the terminal's keys are the run's
  bool outputIsTerminal_;
  bool stdoutTaken_;
  std::optional<TerminalSequences> sequences_;  // nothing: the terminal cannot be drawn on
  bool plainOutput_;  // the screen is printed as plain lines on standard output
  int fd_;            // where the screen is drawn; -1 for nowhere
  TerminalSize size_;
  RealClock clock_;
  std::optional<ScreenModel> model_;
  std::unique_ptr<TerminalRenderer> renderer_;
  std::unique_ptr<PlainOutput> plain_;
  std::optional<Screen> screen_;
  std::unique_ptr<TerminalKeyboard> keyboard_;
  std::optional<JobControl> jobControl_;
};

}  // namespace modemcheck
