/*
 * Checks what is said once a run is over, by handing afterRunLines a plan, a result and an exit
 * status and searching the lines it returns. The table cases share one result, in which two ports
 * have a reason to be explained, so a difference between them comes from the plan or the status
 * alone. The plans are partly set by hand and partly derived from a command line or a recording. A
 * separate test fixes the order of the last two lines when a run also met a fault and a failed
 * write.
 */
#include "run/after_run.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "discovery/auto_ports.h"
#include "trace/recording.h"

namespace modemcheck {
namespace {

PortOutcome outcomeOf(PortState state, std::string device) {
  PortOutcome outcome;
  outcome.state = state;
  outcome.device = std::move(device);
  return outcome;
}

// A run whose COM1 was missing and whose COM3 had no device, both asked for (askedPlan()).
RunResult resultWithReasons() {
  // COM2 and COM4 keep the outcome a new RunResult gives them.
  RunResult result;
  result.outcome.portUse[ComPort{1}] = outcomeOf(PortState::missing, "/dev/ttyUSB7");
  result.outcome.portUse[ComPort{3}] = outcomeOf(PortState::notMapped, "");
  return result;
}

// COM1 is asked for by its device path. COM3 is only marked as named, which fits its outcome of
// not mapped with an empty device.
RunPlan askedPlan() {
  RunPlan plan;
  plan.ports[ComPort{1}] = namedDevicePort("/dev/ttyUSB7");
  plan.ports[ComPort{3}].named = true;
  return plan;
}

// Looks for the part anywhere in any line, so a row of the table says nothing about order or about
// the rest of a line. With no lines at all the answer is false.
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

// GoogleTest finds this function by the type of its argument and prints the name of the case
// instead of its raw bytes.
void PrintTo(const AfterRunCase& row, std::ostream* out) {
  *out << row.what;
}

// Builds on askedPlan(), so both ports are still asked for and only the automatic mapping is new.
RunPlan autoMappedPlan() {
  RunPlan plan = askedPlan();
  plan.autoMapped = true;
  plan.mappingLines = {"--ports=auto: COM1 is /dev/ttyUSB7"};
  return plan;
}

// Goes through planRun, so the case tests the plan that the option really leads to and not one set
// by hand.
RunPlan simulatedPlan() {
  CommandLine line;
  line.simulate = true;
  return planRun(line, {"--simulate"}, std::nullopt);
}

// The replay of a simulated run: the recording says the simulated modem was on COM2.
RunPlan replayOfSimulatedPlan() {
  // Static because the plan keeps a pointer to its recording, which must still exist after this
  // function has returned.
  static Recording recording = [] {
    Recording simulated;
    simulated.arguments = {"--simulate", "--check"};
    simulated.ports[ComPort{2}].behind = RecordedPort::Behind::simulated;
    return simulated;
  }();
  CommandLine line;
  line.replayPath = "run.log";
  return planReplay(line, {"--replay=run.log"}, recording);
}

class AfterRun : public testing::TestWithParam<AfterRunCase> {};

TEST_P(AfterRun, SaysWhatFollowsFromThePlanAndTheResult) {
  const AfterRunCase& row = GetParam();
  // The result has reasons for COM1 and COM3 in every row, even for simulated runs. When a row
  // expects silence about them, it is the plan or the status that brings it about.
  const std::vector<std::string> lines = afterRunLines(row.plan, resultWithReasons(), row.status);
  for (const std::string& part : row.said) EXPECT_TRUE(saysSomething(lines, part)) << part;
  for (const std::string& part : row.notSaid) EXPECT_FALSE(saysSomething(lines, part)) << part;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AfterRun,
    testing::Values(AfterRunCase{"the ports asked for are explained",
                                 askedPlan(),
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
                    AfterRunCase{"nor has the replay of one",
                                 replayOfSimulatedPlan(),
                                 kExitOk,
                                 {},
                                 {"COM1", "COM3", "COM4"}},
                    AfterRunCase{"a run whose reader went away ends quietly",
                                 askedPlan(),
                                 signalStatus(SIGPIPE),
                                 {},
                                 {"COM1", "COM3"}}));

TEST(AfterRun, SaysAFaultAndAFailedWriteLast) {
  RunResult result = resultWithReasons();
  result.internalError = "bad_alloc";
  result.outputError = ENOSPC;
  const std::vector<std::string> lines = afterRunLines(askedPlan(), result, kExitOutputFailed);
  // The size is unsigned: with fewer than two lines, size() - 2 would wrap round to a huge index.
  // The assertion ends the test before that.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], "internal error: bad_alloc");
  EXPECT_EQ(lines.back(), "write error: No space left on device");
}

}  // namespace
}  // namespace modemcheck
