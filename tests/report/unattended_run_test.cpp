// Whole unattended runs on virtual time: no key is ever read, the port is chosen by rule, and the
// outcome record gives the batch status.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "app/modem_check.h"
#include "clock/virtual_clock.h"
#include "console/keys/no_keyboard.h"
#include "console/model/screen_model.h"
#include "process/run_end.h"
#include "report/batch_status.h"
#include "report/run_outcome.h"
#include "simulated/hayes_modem.h"
#include "support/screen_text.h"
#include "support/scripted_keyboard.h"

namespace modemcheck {
namespace {

ModemProfile modem(std::function<void(ModemProfile&)> adjust = {}) {
  ModemProfile profile;
  profile.carrierWaitSeconds = 5;
  if (adjust) adjust(profile);
  return profile;
}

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

using Profiles = std::array<std::optional<ModemProfile>, 4>;
using Modems = std::array<std::unique_ptr<HayesModem>, 4>;

Modems makeModems(Clock& clock, const Profiles& profiles) {
  Modems modems;
  for (std::size_t i = 0; i < 4; ++i) {
    if (profiles[i]) modems[i] = std::make_unique<HayesModem>(clock, *profiles[i]);
  }
  return modems;
}

struct UnattendedRun {
  UnattendedRun(const Profiles& profiles, std::optional<int> port)
      : modems(makeModems(clock, profiles)), choice(port) {
    RunEndSeen end;
    try {
      app.runModemCheck();
    } catch (const RunEnd& runEnd) {
      end.status = runEnd.status;
      end.ending = endingOfRunEnd(app, runEnd.status);
    }
    RunSetup setup{.toolVersion = "1.0.0",
                   .devices = {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyUSB0", "/dev/ttyUSB1"},
                   .batch = true};
    outcome = collectOutcome(setup, app, end);
    outcome.exitStatus = batchStatus(outcome);
    elapsed = clock.monotonicNow();
  }

  VirtualClock clock;
  CountingNoKeyboard keys;
  InputClock io{clock, keys};
  ScreenModel model{80, 25};
  Screen screen{model};
  Modems modems;
  SerialPort port{clock, {modems[0].get(), modems[1].get(), modems[2].get(), modems[3].get()}};
  AutomaticPortChoice choice;
  ModemCheck app{screen, io, port, choice};
  RunOutcome outcome;
  double elapsed = 0;
};

struct Case {
  const char* name;
  Profiles ports;
  std::optional<int> portOption;
  int status;  // batch status
  int chosenPort;
  long chosenBaud;
};

std::vector<Case> cases() {
  const auto slow = modem([](ModemProfile& p) { p.answersAt = {300, 1200, 2400}; });
  const auto fast = modem([](ModemProfile& p) { p.answersAt = {1200, 9600}; });
  return {
      {"a healthy modem",
       {std::nullopt, modem(), std::nullopt, std::nullopt},
       std::nullopt,
       0,
       2,
       9600},
      {"a modem that ignores DTR",
       {modem([](ModemProfile& p) { p.dtrReaction = DtrReaction::Ignored; }), std::nullopt,
        std::nullopt, std::nullopt},
       std::nullopt,
       1,
       1,
       9600},
      {"a modem without the X command: the carrier test stops without a verdict",
       {std::nullopt, std::nullopt, modem([](ModemProfile& p) {
          p.echo = false;
          p.unsupported = {"X"};
        }),
        std::nullopt},
       std::nullopt,
       1,
       3,
       9600},
      {"nothing on any port", {}, std::nullopt, 3, 0, 0},
      {"the fastest modem is taken",
       {slow, std::nullopt, fast, std::nullopt},
       std::nullopt,
       0,
       3,
       9600},
      {"equal speeds: the lowest port",
       {std::nullopt, fast, std::nullopt, fast},
       std::nullopt,
       0,
       2,
       9600},
      {"--port picks the slower modem", {slow, std::nullopt, fast, std::nullopt}, 1, 0, 1, 2400},
      {"--port names a port without a modem",
       {slow, std::nullopt, std::nullopt, std::nullopt},
       4,
       3,
       0,
       0},
  };
}

TEST(UnattendedRun, NeedsNoKeyAndEndsWithTheVerdictStatus) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    UnattendedRun run(c.ports, c.portOption);
    EXPECT_EQ(run.outcome.exitStatus, c.status);
    EXPECT_EQ(run.outcome.chosenPort, c.chosenPort);
    EXPECT_EQ(run.outcome.chosenBaud, c.chosenBaud);
    // Every wait for a key is answered at once; none of them takes any time.
    EXPECT_LE(run.keys.asked, 3);
  }
}

// The waits the modem needs stay: an unattended run takes exactly as long as an interactive
// one whose keys all come at once, and the key waits add nothing.
TEST(UnattendedRun, KeepsEveryWaitTheModemNeeds) {
  UnattendedRun run({std::nullopt, modem(), std::nullopt, std::nullopt}, std::nullopt);
  ASSERT_TRUE(run.outcome.probeSeconds());
  // Sixteen probe passes of about 2.8 s, then the carrier test's 10-second settle and more.
  EXPECT_GT(*run.outcome.probeSeconds(), 40.0);
  EXPECT_GT(run.elapsed - *run.outcome.probeSeconds(), 10.0 + 5.0);
  EXPECT_TRUE(testing::screenDump(run.model).find("Modem follows TRUE STATE of DTR") !=
              std::string::npos);

  // The same modem with a person who answers every prompt the moment it comes up.
  VirtualClock clock;
  ScriptedKeyboard keys(clock);
  keys.typeWhenAsked("x", 0.0);
  keys.typeWhenAsked("2", 0.0);
  InputClock io(clock, keys);
  ScreenModel model(80, 25);
  Screen screen(model);
  HayesModem com2(clock, modem());
  SerialPort port(clock, {nullptr, &com2, nullptr, nullptr});
  ModemCheck interactive(screen, io, port);
  interactive.runModemCheck();
  EXPECT_NEAR(run.elapsed, clock.monotonicNow(), 0.05);
  EXPECT_EQ(testing::screenDump(run.model), testing::screenDump(model));
}

}  // namespace
}  // namespace modemcheck
