// The writers over outcomes built by hand: the statuses of every kind of end, the report of a
// run cut short, and the time stamp.

#include <gtest/gtest.h>

#include <cstdlib>

#include "report/batch_status.h"
#include "report/iso_time.h"
#include "report/json_report.h"
#include "report/run_outcome.h"

namespace modemcheck {
namespace {

RunOutcome outcomeEnding(RunEnding ending) {
  RunOutcome outcome;
  outcome.ending = ending;
  outcome.setup.devices = {"/dev/a", "/dev/b", "/dev/c", "/dev/d"};
  return outcome;
}

TEST(OutcomeWriters, GiveEveryKindOfEndItsStatuses) {
  struct Row {
    RunEnding ending;
    int batch;
  };
  for (Row row : {Row{RunEnding::noModem, 3}, Row{RunEnding::noPortChosen, 3},
                  Row{RunEnding::fatalError, 255}, Row{RunEnding::internalError, 255}}) {
    RunOutcome outcome = outcomeEnding(row.ending);
    EXPECT_EQ(batchStatus(outcome), row.batch);
  }
  RunOutcome signalled = outcomeEnding(RunEnding::signal);
  signalled.signal = 15;
  EXPECT_EQ(batchStatus(signalled), 143);
}

// A finished run without both test records (cut short inside a test) never counts as passed.
TEST(OutcomeWriters, NeverPassAMissingTest) {
  RunOutcome outcome = outcomeEnding(RunEnding::finished);
  outcome.chosenPort = 1;
  outcome.record.carrierTest = CarrierTestRecord{.successful = true};
  EXPECT_EQ(batchStatus(outcome), kBatchTestFailed);
  outcome.record.dtrTest = DtrTestRecord{1, true};
  EXPECT_EQ(batchStatus(outcome), kBatchPassed);
}

TEST(OutcomeWriters, MarkARunCutShortAsIncomplete) {
  RunOutcome outcome = outcomeEnding(RunEnding::signal);
  outcome.signal = 15;
  outcome.exitStatus = 143;
  outcome.record.probes[1][1] = ProbeAttempt{true, "OK", 1};
  outcome.okTable[1][1] = 1;
  nlohmann::ordered_json report = jsonReport(outcome);
  EXPECT_EQ(report["complete"], false);
  EXPECT_EQ(report["end"], "signal");
  EXPECT_EQ(report["signal"], 15);
  EXPECT_EQ(report["exit_status"], 143);
  EXPECT_EQ(report["probe_seconds"], nullptr);
  EXPECT_EQ(report["ports"][0]["speeds"][0]["probed"], true);
  EXPECT_EQ(report["ports"][0]["speeds"][1]["probed"], false);
  EXPECT_EQ(report["ports"][0]["speeds"][1]["answered"], nullptr);
  EXPECT_EQ(report["ports"][1]["opened"], nullptr) << "a port never probed is not known";
}

TEST(IsoLocalTime, CarriesTheOffsetFromUtc) {
  struct Row {
    const char* zone;
    const char* expected;
  };
  // 2026-12-22 19:40:05.25 UTC.
  const timespec moment{1797968405, 250000000};
  const char* saved = std::getenv("TZ");
  std::string previous = saved != nullptr ? saved : "";
  for (Row row : {Row{"UTC", "2026-12-22T19:40:05.250+00:00"},
                  Row{"Europe/Berlin", "2026-12-22T20:40:05.250+01:00"},
                  Row{"America/St_Johns", "2026-12-22T16:10:05.250-03:30"}}) {
    setenv("TZ", row.zone, 1);
    tzset();
    EXPECT_EQ(isoLocalTime(moment), row.expected) << row.zone;
  }
  if (saved != nullptr) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

}  // namespace
}  // namespace modemcheck
