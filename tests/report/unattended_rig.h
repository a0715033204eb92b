#pragma once

// A whole unattended run on virtual time against simulated modems, through the program's own
// session, for the tests and the report samples.

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "clock/run_deadline.h"
#include "clock/virtual_clock.h"
#include "console/keys/no_keyboard.h"
#include "console/model/screen_model.h"
#include "process/run_end.h"
#include "report/batch_status.h"
#include "report/run_outcome.h"
#include "run/run_plan.h"
#include "run/session.h"
#include "simulated/hayes_modem.h"
#include "support/modem_ports.h"

namespace modemcheck {

// A modem that gives up waiting for a carrier after 5 seconds instead of the usual 30 or more.
inline ModemProfile modem(std::function<void(ModemProfile&)> adjust = {}) {
  ModemProfile profile;
  profile.carrierWaitSeconds = 5;
  if (adjust) adjust(profile);
  return profile;
}

// Virtual time on which a termination signal arrives at a given moment: the wait that reaches it
// ends the run as the real clock's wait does.
class SignalledClock : public VirtualClock {
 public:
  double signalAt = kNoDeadline;
  int signal = 15;
  using Clock::wait;
  void wait(double deadline, std::span<const WakeSource> sources) override {
    if (monotonicNow() < signalAt) VirtualClock::wait(std::min(deadline, signalAt), sources);
    if (monotonicNow() >= signalAt) throw RunEnd{128 + signal};
  }
};

// Counts every key asked for; an unattended run must never need one.
class CountingNoKeyboard : public KeySource {
 public:
  std::optional<std::string> takeKey(double now) override {
    ++asked;
    return keys_.takeKey(now);
  }
  bool atEnd() const override { return keys_.atEnd(); }
  bool isStream() const override { return keys_.isStream(); }
  WakeSource wakeSource() const override { return keys_.wakeSource(); }
  int asked = 0;

 private:
  NoKeyboard keys_;
};

// The setup the rig's report says its ports had.
inline RunSetup unattendedSetup(std::optional<int> portOption, std::optional<double> timeout,
                                int answerWait) {
  return RunSetup{
      .toolVersion = "1.0.0",
      .startedAt = "2026-12-22T12:00:00.000+00:00",
      .devices = {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyUSB0", "/dev/ttyUSB1"},
      .batch = true,
      .port = portOption,
      .mappedBy = {MappedBy::option, MappedBy::automatic, MappedBy::byDefault, MappedBy::option},
      .mappingDetail = {"", "the first USB modem", "", ""},
      .timeout = timeout,
      .answerWait = answerWait > 0 ? std::optional<int>(answerWait) : std::nullopt};
}

inline RunPlan unattendedPlan(std::optional<int> portOption, bool identify,
                              std::optional<double> timeout, int answerWait,
                              bool lineTest = false) {
  RunPlan plan;
  plan.lineTest = lineTest;
  plan.mode = RunMode::batch;
  plan.port = portOption;
  plan.identify = identify;
  plan.timeout = timeout;
  plan.answerWait = answerWait;
  return plan;
}

// A --batch run put together as the program puts one together, on the rig's modems and clock.
struct UnattendedRun {
  // `signalAt`: when SIGTERM arrives, in seconds from the start. `identify`: the modem is asked
  // who it is after the tests, as with --identify. `timeout`: --timeout, the run's bound in
  // seconds. `answerWait`: --answer-wait. `lineTest`: --line-test.
  UnattendedRun(const Profiles& profiles, std::optional<int> portOption,
                double signalAt = kNoDeadline, bool identify = false,
                std::optional<double> timeout = std::nullopt, int answerWait = 0,
                bool lineTest = false)
      : bounded(clock, timeout.value_or(kNoDeadline), 0.5),
        modems(makeModems(clock, profiles)),
        plan(unattendedPlan(portOption, identify, timeout, answerWait, lineTest)),
        services{.clock = bounded, .lines = linesOf(modems), .keys = keys, .screen = screen},
        session(plan, services, unattendedSetup(portOption, timeout, answerWait)) {
    clock.signalAt = signalAt;
    outcome = session.run().outcome;
    outcome.exitStatus = batchStatus(outcome);
    elapsed = clock.monotonicNow();
  }

  SignalledClock clock;
  RunDeadline bounded;  // what the run waits on, as the program's services give it
  CountingNoKeyboard keys;
  ScreenModel model{80, 25};
  Screen screen{model};
  Modems modems;
  RunPlan plan;
  RunServices services;
  Session session;
  ModemCheck& app = session.check();  // the check's state as the run left it
  RunOutcome outcome;
  double elapsed = 0;
};

}  // namespace modemcheck
