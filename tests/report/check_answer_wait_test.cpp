// --check left at its defaults: its bound, the answer wait it chooses to fit inside it, and the
// cut wait of a modem that refuses that answer wait. Whole runs through the program's own plan,
// on virtual time.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app/answer_wait_budget.h"
#include "cli/command_line_parser.h"
#include "clock/run_deadline.h"
#include "discovery/auto_ports.h"
#include "report/batch_status.h"
#include "report/json_report.h"
#include "report/plugin_line.h"
#include "support/screen_text.h"
#include "unattended_rig.h"

namespace modemcheck {
namespace {

// The plan the program makes of `arguments`.
RunPlan planOf(const std::vector<std::string>& arguments) {
  std::vector<std::string_view> words(arguments.begin(), arguments.end());
  auto parsed = parseCommandLine(words);
  const auto* line = std::get_if<CommandLine>(&parsed);
  EXPECT_NE(line, nullptr);
  return planRun(line != nullptr ? *line : CommandLine{}, arguments, std::nullopt);
}

// A --check of the modem on `port` alone, the other ports unmapped, bounded as the program bounds
// it (a second of the bound kept for the way out).
struct CheckRun {
  CheckRun(const ModemProfile& profile, int port)
      : plan(planOf({"--check", "--com" + std::to_string(port) + "=/dev/ttyACM0"})),
        bounded(clock, plan.timeout.value_or(kNoDeadline) - 1.0, 0.5),
        modems(makeModems(clock, profilesWith(profile, port))),
        services{.clock = bounded, .lines = linesOf(modems), .keys = keys, .screen = screen},
        session(plan, services, runSetup(plan)) {
    outcome = session.run().outcome;
    elapsed = clock.monotonicNow();
  }

  static Profiles profilesWith(const ModemProfile& profile, int port) {
    Profiles profiles;
    profiles[*ComPort::fromNumber(port)] = profile;
    return profiles;
  }

  VirtualClock clock;
  RunPlan plan;
  RunDeadline bounded;
  CountingNoKeyboard keys;
  ScreenModel model{80, 25};
  Screen screen{model};
  Modems modems;
  RunServices services;
  Session session;
  RunOutcome outcome;
  double elapsed = 0;
};

TEST(CheckAnswerWait, IsChosenToFitTheBoundAndLeftToTheUserOtherwise) {
  EXPECT_EQ(planOf({"--check", "--com1=/dev/ttyACM0"}).timeout, 55.0);
  EXPECT_EQ(planOf({"--check", "--com1=/dev/ttyACM0"}).answerWait, answerWaitWithin(55.0));
  EXPECT_EQ(answerWaitWithin(55.0), 8);
  EXPECT_EQ(planOf({"--check", "--timeout=57", "--com1=/dev/ttyACM0"}).answerWait, 10);
  EXPECT_EQ(planOf({"--check", "--answer-wait=20", "--com1=/dev/ttyACM0"}).answerWait, 20);
  EXPECT_EQ(planOf({"--batch", "--com1=/dev/ttyACM0"}).answerWait, 0) << "the modem's own S7";
  EXPECT_EQ(planOf({"--batch", "--timeout=55", "--com1=/dev/ttyACM0"}).answerWait, 0);
  EXPECT_EQ(answerWaitWithin(20.0), 1) << "no bound is too short for the shortest";
  EXPECT_EQ(answerWaitWithin(56.0), 9);
  EXPECT_EQ(answerWaitWithin(1000.0), 10) << "a longer one only makes the check slower";
}

// Whatever the modem does with its answer wait, the check ends with its verdict 3 s or more
// before its 55 s; from COM4 the three skipped ports before it cost the probe one more pause.
TEST(CheckAnswerWait, ReportsEveryCarrierVerdictInsideTheBound) {
  struct Row {
    const char* name;
    ModemProfile profile;
    int status;
    std::optional<bool> carrierPassed;
    const char* said;  // in the plugin line
  };
  const Row rows[] = {
      {"a good modem with a factory S7 of 50",
       modem([](ModemProfile& p) { p.carrierWaitSeconds = 50; }), kPluginOk, true,
       "carrier detect and DTR pass"},
      {"a modem that never says NO CARRIER",
       modem([](ModemProfile& p) { p.givesUpAnswering = false; }), kPluginWarning, false,
       "carrier detect fails"},
      {"a modem that refuses ATS7 and keeps its S7 of 50", modem([](ModemProfile& p) {
         p.carrierWaitSeconds = 50;
         p.unsupported = {"S"};
       }),
       kPluginUnknown, std::nullopt, "ATS7"},
      {"a modem that refuses ATS7 and says NO CARRIER after its S7 of 5",
       modem([](ModemProfile& p) { p.unsupported = {"S"}; }), kPluginOk, true,
       "carrier detect and DTR pass"},
      {"a modem that refuses ATS7 and never says NO CARRIER", modem([](ModemProfile& p) {
         p.unsupported = {"S"};
         p.givesUpAnswering = false;
       }),
       kPluginUnknown, std::nullopt, "ATS7"},
  };
  for (const Row& row : rows) {
    for (int port : {1, 4}) {
      SCOPED_TRACE(std::string(row.name) + " on COM" + std::to_string(port));
      CheckRun run(row.profile, port);
      EXPECT_EQ(run.outcome.ending, RunEnding::finished);
      EXPECT_LE(run.elapsed, 55.0 - kBoundSpare);
      EXPECT_EQ(run.outcome.carrierPassed(), row.carrierPassed);
      EXPECT_EQ(run.outcome.dtrPassed(), true);
      EXPECT_EQ(checkStatus(run.outcome), row.status);
      const PluginResult plugin = pluginResult(run.outcome);
      EXPECT_NE(plugin.line.find(row.said), std::string::npos) << plugin.line;
      ASSERT_TRUE(run.outcome.record.carrierTest);
      const CarrierTestRecord& test = *run.outcome.record.carrierTest;
      EXPECT_EQ(test.answerWait, answerWaitWithin(55.0));
      EXPECT_EQ(test.waitCut, test.answerWaitRefused) << "a refused S7 of 50 cannot fit";
      const auto report = jsonReport(run.outcome);
      EXPECT_EQ(report["carrier_test"]["answer_wait"]["wait_cut"], test.waitCut);
      const bool notRun =
          testing::screenDump(run.model).find(
              "Carrier Detect Test NOT RUN: ATS7 refused, the wait cut to") != std::string::npos;
      EXPECT_EQ(notRun, !row.carrierPassed) << testing::screenDump(run.model);
    }
  }
}

// The times the README gives: a good modem on COM1 in under 45 s; one that fails the carrier
// test 5 s later, with the read that runs past the wait.
TEST(CheckAnswerWait, TakesTheTimesReadmeGives) {
  CheckRun passing(modem([](ModemProfile& p) { p.carrierWaitSeconds = 50; }), 1);
  CheckRun failing(modem([](ModemProfile& p) { p.givesUpAnswering = false; }), 1);
  EXPECT_LT(passing.elapsed, 45.0);
  EXPECT_NEAR(failing.elapsed - passing.elapsed, 5.0, 1.1);
}

// The wait a refused answer wait leaves: what remains of the bound once the rest of the run and
// the spare are counted, less with the identification or the line test to come.
TEST(CheckAnswerWait, CutsTheWaitOfARefusedAnswerWaitToWhatTheRestLeaves) {
  EXPECT_NEAR(carrierWaitWithin(40.0, false, false), 40.0 - kBoundSpare - 22.3, 0.1);
  EXPECT_LT(carrierWaitWithin(40.0, true, false), carrierWaitWithin(40.0, false, false) - 12.0);
  EXPECT_LT(carrierWaitWithin(40.0, false, true), carrierWaitWithin(40.0, false, false) - 16.0);
  EXPECT_LT(carrierWaitWithin(20.0, false, false), 0.0);
}

}  // namespace
}  // namespace modemcheck
