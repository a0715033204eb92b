#pragma once

#include <memory>
#include <optional>

#include "clock/real_clock.h"
#include "clock/run_deadline.h"
#include "console/keys/no_keyboard.h"
#include "run/display.h"
#include "run/run_plan.h"
#include "run/run_services.h"
#include "serial/port_guard.h"
#include "serial/serial_line.h"
#include "trace/replay_services.h"

namespace modemcheck {

// The clock a run waits on: the real one, or the recording's for a replay, bounded by --timeout
// when the run has one.
class RunClock {
 public:
  // `startedMonotonic`: when the run began, from which its --timeout counts.
  RunClock(const RunPlan& plan, double startedMonotonic);
  RunClock(const RunClock&) = delete;
  RunClock& operator=(const RunClock&) = delete;

  Clock& clock() { return bounded_ ? static_cast<Clock&>(*bounded_) : unbounded(); }
  // The recorded lines and keys of a replay; nothing for a run on ports.
  ReplayServices* replay() { return replayed_ ? &*replayed_ : nullptr; }

 private:
  Clock& unbounded() { return replayed_ ? static_cast<Clock&>(replayed_->clock()) : real_; }

  RealClock real_;
  std::optional<ReplayServices> replayed_;
  std::optional<RunDeadline> bounded_;
};

// The services of the program itself: the run's clock; the devices of the plan (termios or
// rfc2217), the simulated modem, or the recorded lines; the display's keyboard, no keys, or the
// recorded keys; the display's screen.
class ProgramServices {
 public:
  // `sinks`: where the run is recorded (the log, the replay's record of itself). `setup`: when
  // the run began, from which its --timeout counts. `display` has been started and outlives the
  // services.
  ProgramServices(const RunPlan& plan, const RunSetup& setup, std::vector<LogSink*> sinks,
                  Display& display);
  ~ProgramServices();
  ProgramServices(const ProgramServices&) = delete;
  ProgramServices& operator=(const ProgramServices&) = delete;

  RunServices& services() { return *services_; }

 private:
  std::unique_ptr<RunClock> clock_;
  // The run's guard (what may be used, the lock files held): made before the lines that use it
  // and ended after them.
  std::unique_ptr<PortGuard> guard_;
  PortTable<std::unique_ptr<SerialLine>> lines_;
  NoKeyboard noKeyboard_;
  std::optional<RunServices> services_;
};

}  // namespace modemcheck
