/*
 * Checks the closing lines that afterRunLines builds from a plan, a result and an exit status. The
 * parameterised test holds one fixed result and varies the plan and the status, so a difference
 * between rows comes from those two alone. It looks for fragments anywhere in the lines, while the
 * last test compares whole lines at the end of the list.
 */
#include "run/after_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "cli/exit_status.h"

namespace modemcheck {
namespace {

// Sets the state and the device and leaves the other fields of the outcome at their defaults.
PortOutcome outcomeOf(PortState state, std::string device) {
  PortOutcome outcome;
  outcome.state = state;
  outcome.device = std::move(device);
  return outcome;
}

// A run whose COM1 was missing and whose COM3 had no device, both asked for.
RunResult resultWithReasons() {
  RunResult result;
  result.ports.outcomes[ComPort{1}] = outcomeOf(PortState::missing, "/dev/ttyUSB7");
  result.ports.outcomes[ComPort{3}] = outcomeOf(PortState::notMapped, "");
  // Both ports are marked as named, so when a row expects silence about them, the plan or the
  // status has to be the cause.
  result.ports.named[ComPort{1}] = true;
  result.ports.named[ComPort{3}] = true;
  return result;
}

// Matches inside a single line, never across two. An empty list gives false, so a row's notSaid
// parts also pass when nothing is said.
bool saysSomething(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

struct AfterRunCase {
  std::string what;
  RunPlan plan;
  int status;
  std::vector<std::string> said;     // parts of lines that must be said
  std::vector<std::string> notSaid;  // parts that must not
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// AfterRunCase; a failing row is then shown by its description.
void PrintTo(const AfterRunCase& row, std::ostream* out) {
  *out << row.what;
}

RunPlan autoMappedPlan() {
  RunPlan plan;
  plan.autoMapped = true;
  plan.mappingLines = {"--ports=auto: COM1 is /dev/ttyUSB7"};
  return plan;
}

RunPlan simulatedPlan() {
  RunPlan plan;
  plan.simulate = true;
  return plan;
}

class AfterRun : public testing::TestWithParam<AfterRunCase> {};

TEST_P(AfterRun, SaysWhatFollowsFromThePlanAndTheResult) {
  const AfterRunCase& row = GetParam();
  const std::vector<std::string> lines = afterRunLines(row.plan, resultWithReasons(), row.status);
  for (const std::string& part : row.said) EXPECT_TRUE(saysSomething(lines, part)) << part;
  for (const std::string& part : row.notSaid) EXPECT_FALSE(saysSomething(lines, part)) << part;
}

// The first and last rows share the default plan and differ in status alone: kExitOk explains COM1
// and COM3, the SIGPIPE status mentions neither. The first row also bars "--ports=auto", which the
// second row expects from both the mapping line and the reason for the missing device.
INSTANTIATE_TEST_SUITE_P(
    Table, AfterRun,
    testing::Values(AfterRunCase{"the ports asked for are explained",
                                 RunPlan{},
                                 kExitOk,
                                 {"COM1 (/dev/ttyUSB7)", "COM3"},
                                 {"--ports=auto"}},
                    AfterRunCase{
                        "the automatic mapping first, and why a port got no device",
                        autoMappedPlan(),
                        kExitOk,
                        {"--ports=auto: COM1 is /dev/ttyUSB7", "--ports=auto found no device"},
                        {}},
                    AfterRunCase{"a simulated run has no devices to explain",
                                 simulatedPlan(),
                                 kExitOk,
                                 {},
                                 {"COM1", "COM3"}},
                    AfterRunCase{"a run whose reader went away ends quietly",
                                 RunPlan{},
                                 signalStatus(SIGPIPE),
                                 {},
                                 {"COM1", "COM3"}}));

TEST(AfterRun, SaysAFaultAndAFailedWriteLast) {
  RunResult result = resultWithReasons();
  result.internalError = "bad_alloc";
  // An errno value; the expected last line carries the system's text for it.
  result.outputError = ENOSPC;
  const std::vector<std::string> lines = afterRunLines(RunPlan{}, result, kExitOutputFailed);
  // Has to stop the test here: with fewer than two lines, size() - 2 would wrap round and index
  // far outside the vector.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "internal error: bad_alloc");
  EXPECT_EQ(lines.back(), "write error: No space left on device");
}

}  // namespace
}  // namespace modemcheck
