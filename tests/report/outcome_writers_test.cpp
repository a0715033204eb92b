// The writers over outcomes built by hand: the statuses of every kind of end.

#include <gtest/gtest.h>

#include "report/batch_status.h"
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

}  // namespace
}  // namespace modemcheck
