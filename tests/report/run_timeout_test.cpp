// --timeout on virtual time: the bound ends every wait at the deadline and then the run, wherever
// it is; the outcome says where, every writer says it timed out, and the way out still hangs the
// modem up. And --answer-wait, which shortens the one wait that takes longest.

#include <gtest/gtest.h>

#include "clock/run_deadline.h"
#include "clock/virtual_clock.h"
#include "report/batch_status.h"
#include "report/json_report.h"
#include "report/metrics_text.h"
#include "report/plugin_line.h"
#include "unattended_rig.h"

namespace modemcheck {
namespace {

// The deadline ends the first wait that reaches it, at the deadline itself, and never one
// before; the waits of the way out then take at most the grace and end nothing more.
TEST(RunDeadline, EndsTheRunOnceAtTheDeadlineAndBoundsTheWayOut) {
  VirtualClock clock;
  RunDeadline bounded(clock, 10.0, 0.5);
  bounded.wait(4.0);
  EXPECT_EQ(clock.monotonicNow(), 4.0);
  try {
    bounded.wait(kNoDeadline);
    FAIL() << "a wait with no end of its own ran past the deadline";
  } catch (const RunEnd& end) {
    EXPECT_TRUE(end.timedOut);
  }
  EXPECT_EQ(clock.monotonicNow(), 10.0);
  EXPECT_TRUE(bounded.reached());
  EXPECT_NO_THROW(bounded.wait(kNoDeadline));
  EXPECT_EQ(clock.monotonicNow(), 10.5);
  EXPECT_NO_THROW(bounded.wait(kNoDeadline));
  EXPECT_EQ(clock.monotonicNow(), 10.5) << "the grace is spent once";
}

// A wait that sleeps once (a reader of hundredths) keeps the run's bound as exactly as any other.
TEST(RunDeadline, BoundsAWaitThatSleepsOnce) {
  VirtualClock clock;
  RunDeadline bounded(clock, 10.0, 0.5);
  bounded.waitOnce(9.995, {});
  EXPECT_EQ(clock.monotonicNow(), 9.995);
  EXPECT_FALSE(bounded.reached());
  EXPECT_THROW(bounded.waitOnce(12.0, {}), RunEnd);
  EXPECT_EQ(clock.monotonicNow(), 10.0);
  EXPECT_NO_THROW(bounded.waitOnce(kNoDeadline, {}));
  EXPECT_EQ(clock.monotonicNow(), 10.5) << "the way out still has its grace and no more";
}

// A modem whose carrier test would take a minute, with the steps of a run laid out on virtual
// time: the probe of COM2 ends at about 7.6 s, the carrier test's answer wait runs to about 72 s.
ModemProfile slowAnswer() {
  return modem([](ModemProfile& p) { p.carrierWaitSeconds = 120; });
}

TEST(RunTimeout, EndsWhereverTheRunIsAndSaysWhere) {
  struct Row {
    double timeout;
    const char* line;  // the plugin line
    const char* place;
  };
  const Row rows[] = {
      {5.0, "MODEM UNKNOWN - timed out after 5 s in the probe of COM2 /dev/ttyACM1 at 1200 baud\n",
       "the probe of COM2 /dev/ttyACM1 at 1200 baud"},
      {30.0,
       "MODEM UNKNOWN - timed out after 30 s in the carrier-detect test of COM2 /dev/ttyACM1 | "
       "probe_seconds=10.875s;;;0 speeds=4;;;0;16\n",
       "the carrier-detect test of COM2 /dev/ttyACM1"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.timeout);
    UnattendedRun run({std::nullopt, slowAnswer(), std::nullopt, std::nullopt}, std::nullopt,
                      kNoDeadline, false, row.timeout);
    EXPECT_EQ(run.outcome.ending, RunEnding::timedOut);
    EXPECT_NEAR(run.elapsed, row.timeout, 1e-9) << "the bound is kept to the instant";
    EXPECT_EQ(run.outcome.exitStatus, kBatchTimedOut);
    const PluginResult plugin = pluginResult(run.outcome);
    EXPECT_EQ(plugin.status, kPluginUnknown);
    EXPECT_EQ(plugin.line.substr(0, plugin.line.find('\n') + 1), row.line);
    nlohmann::ordered_json report = jsonReport(run.outcome);
    EXPECT_EQ(report["end"], "timed out");
    EXPECT_EQ(report["complete"], false);
    EXPECT_EQ(report["timed_out_in"], row.place);
    EXPECT_EQ(report["timeout_seconds"], row.timeout);
    EXPECT_EQ(report["carrier_test"], nullptr) << "a test cut short has no verdict";
    const std::string metrics = metricsText(run.outcome);
    const std::size_t timedOut = metrics.find("\nmodemcheck_timed_out{");
    ASSERT_NE(timedOut, std::string::npos) << metrics;
    EXPECT_EQ(metrics.substr(metrics.find("} ", timedOut), 4), "} 1\n") << metrics;
    EXPECT_EQ(metrics.find("modemcheck_carrier_test_passed"), std::string::npos);
  }
}

// The check goes on unbounded without --timeout; a bound beyond the run's end changes nothing.
TEST(RunTimeout, ABoundBeyondTheRunsEndChangesNothing) {
  UnattendedRun unbounded({std::nullopt, modem(), std::nullopt, std::nullopt}, std::nullopt);
  UnattendedRun bounded({std::nullopt, modem(), std::nullopt, std::nullopt}, std::nullopt,
                        kNoDeadline, false, unbounded.elapsed + 1.0);
  EXPECT_EQ(bounded.outcome.ending, RunEnding::finished);
  EXPECT_EQ(bounded.outcome.exitStatus, kBatchPassed);
  EXPECT_EQ(bounded.elapsed, unbounded.elapsed);
}

// --answer-wait: ATS7 as a command of its own before ATA, and the wait for NO CARRIER bounded at
// the seconds given and five more; a modem that refuses it keeps its own S7 and the 60 seconds.
TEST(AnswerWait, SetsTheModemsWaitAndBoundsTheTestsWait) {
  struct Row {
    const char* name;
    ModemProfile profile;
    int answerWait;
    bool passes;
    bool accepted;
    double waitBound;
  };
  const Row rows[] = {
      {"a modem that waits 50 s of its own, told 5",
       modem([](ModemProfile& p) { p.carrierWaitSeconds = 50; }), 5, true, true, 10.0},
      {"a modem that would wait 120 s, told 5", slowAnswer(), 5, true, true, 10.0},
      {"a modem without S registers keeps its 120 s: the 60 s run out", modem([](ModemProfile& p) {
         p.carrierWaitSeconds = 120;
         p.unsupported = {"S"};
       }),
       5, false, false, 60.0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UnattendedRun run({std::nullopt, row.profile, std::nullopt, std::nullopt}, std::nullopt,
                      kNoDeadline, false, std::nullopt, row.answerWait);
    ASSERT_TRUE(run.outcome.record.carrierTest);
    const CarrierTestRecord& test = *run.outcome.record.carrierTest;
    EXPECT_EQ(test.successful, row.passes);
    EXPECT_EQ(test.answerWait, row.answerWait);
    EXPECT_EQ(test.answerWaitRefused, !row.accepted);
    EXPECT_EQ(test.waitBound, row.waitBound);
    nlohmann::ordered_json report = jsonReport(run.outcome);
    EXPECT_EQ(report["carrier_test"]["answer_wait"]["seconds"], row.answerWait);
    EXPECT_EQ(report["carrier_test"]["answer_wait"]["accepted"], row.accepted);
    EXPECT_EQ(report["carrier_test"]["answer_wait"]["wait_seconds"], row.waitBound);
  }
  // Without the option nothing is sent and the report has no such entry.
  UnattendedRun plain({std::nullopt, modem(), std::nullopt, std::nullopt}, std::nullopt);
  EXPECT_FALSE(jsonReport(plain.outcome)["carrier_test"].contains("answer_wait"));
}

}  // namespace
}  // namespace modemcheck
