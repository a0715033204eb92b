/*
 * Checks how planReplay turns a recording into the plan of its replay: which devices the ports
 * had, how each was mapped, which time bound applied and which answer wait was set. Each test
 * fills a Recording by hand and passes a command line that holds little more than the replay's
 * path, so the expected values can come only from the recording. The ports are compared through
 * runSetup, which gives the form the report uses. The bound and the answer wait are read from the
 * plan itself.
 */
#include "run/run_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "trace/recording.h"

namespace modemcheck {
namespace {

using Behind = RecordedPort::Behind;

struct RecordedPortCase {
  Behind behind;
  std::string device;
};

// The recorded arguments and ports are what goes in; the devices and the mapping words are what
// the replay's setup must show for the same ports.
struct ReplayCase {
  std::string what;
  std::vector<std::string> recordedArguments;
  PortTable<RecordedPortCase> recordedPorts;
  PortTable<std::string> devices;
  PortTable<std::string> mappedBy;
};

// Takes the ports in the order COM1 to COM4, so a row of the table reads from left to right like
// the expected values beside it.
PortTable<RecordedPortCase> recorded(RecordedPortCase com1, RecordedPortCase com2,
                                     RecordedPortCase com3, RecordedPortCase com4) {
  return {{com1, com2, com3, com4}};
}

PortTable<std::string> four(std::string com1, std::string com2, std::string com3,
                            std::string com4) {
  return {{com1, com2, com3, com4}};
}

void PrintTo(const ReplayCase& row, std::ostream* out) {
  *out << row.what;
}

// Adds nothing of its own; it only gives the test below its parameter type.
class ReplayPlan : public testing::TestWithParam<ReplayCase> {};

// A replay's report names the ports the recorded run used, and how it came by them; never this
// machine's default mapping.
TEST_P(ReplayPlan, TakesThePortsFromTheRecording) {
  const ReplayCase& row = GetParam();
  Recording recording;
  recording.arguments = row.recordedArguments;
  // Only what was behind a port and its device are filled in. The recording has no sessions here,
  // so these ports and the arguments are all the plan has to go by.
  for (ComPort port : allComPorts()) {
    recording.ports[port].behind = row.recordedPorts[port].behind;
    recording.ports[port].device = row.recordedPorts[port].device;
  }
  CommandLine line;
  // No port option is set on this line. A device in the setup that was not recorded would have to
  // come from a default, and the comparison below would show it.
  line.replayPath = "run.log";
  line.report = "report.json";
  const RunPlan plan = planReplay(line, {"--replay=run.log", "--report=report.json"}, recording);
  const RunSetup setup = runSetup(plan);
  for (ComPort port : allComPorts()) {
    EXPECT_EQ(setup.devices[port], row.devices[port]) << "COM" << port.number();
    EXPECT_EQ(mappedByWord(setup.mappedBy[port]), row.mappedBy[port]) << "COM" << port.number();
  }
  EXPECT_EQ(plan.report, "report.json") << "the outputs are the replay's own";
  // Compares addresses and not contents: the plan refers to the caller's recording, which must
  // therefore outlive the plan.
  EXPECT_EQ(plan.replay, &recording);
}

// A port with nothing behind it is expected to have an empty device and the word none, even when
// the recorded run used the default mapping or --ports=auto for others.
const RecordedPortCase kNothing{Behind::nothing, ""};

// The mapping word depends on the recorded arguments and on what was behind the port. In the row
// with --ports=auto and --com3, COM1 has a device that no option names and gives auto, COM3 is
// named and gives option, and COM2 and COM4 had nothing and give none. Where the recorded command
// line cannot be read, a port with a device falls back to default, and the device itself is still
// taken from the recording.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplayPlan,
    testing::Values(
        ReplayCase{"a pseudo-terminal named with --com2",
                   {"--com2=/dev/pts/3", "--batch"},
                   recorded(kNothing, {Behind::device, "/dev/pts/3"}, kNothing, kNothing),
                   four("", "/dev/pts/3", "", ""),
                   four("none", "option", "none", "none")},
        ReplayCase{"the simulated modem",
                   {"--simulate", "--check"},
                   recorded(kNothing, {Behind::simulated, ""}, kNothing, kNothing),
                   four("", "(simulated)", "", ""),
                   four("none", "simulated", "none", "none")},
        ReplayCase{"the default mapping",
                   {},
                   recorded({Behind::device, "/dev/ttyS0"}, {Behind::device, "/dev/ttyS1"},
                            {Behind::device, "/dev/ttyS2"}, {Behind::device, "/dev/ttyS3"}),
                   four("/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"),
                   four("default", "default", "default", "default")},
        ReplayCase{"--ports=auto beside a named port",
                   {"--ports=auto", "--com3=/dev/ttyUSB1"},
                   recorded({Behind::device, "/dev/ttyACM0"}, kNothing,
                            {Behind::device, "/dev/ttyUSB1"}, kNothing),
                   four("/dev/ttyACM0", "", "/dev/ttyUSB1", ""),
                   four("auto", "none", "option", "none")},
        ReplayCase{"a recorded command line this version does not read",
                   {"--no-such-option"},
                   recorded({Behind::device, "/dev/ttyUSB0"}, kNothing, kNothing, kNothing),
                   four("/dev/ttyUSB0", "", "", ""),
                   four("default", "none", "none", "none")}));

// The format is part of the case because the same arguments can mean different bounds: --simulate
// --check gives kCheckTimeout in format 2 and no bound in format 1.
struct ReplayBoundCase {
  std::string what;
  std::vector<std::string> recordedArguments;
  int format;
  std::optional<double> timeout;
};

void PrintTo(const ReplayBoundCase& row, std::ostream* out) {
  *out << row.what;
}

class ReplayBound : public testing::TestWithParam<ReplayBoundCase> {};

// A replay ends where the recorded run's bound ended it: a --check that met its own bound, or a
// bound given in an abbreviated form, replays to the same end instead of reporting a difference.
TEST_P(ReplayBound, IsTheBoundTheRecordedRunRanUnder) {
  const ReplayBoundCase& row = GetParam();
  Recording recording;
  recording.arguments = row.recordedArguments;
  recording.format = row.format;
  // This line has no --timeout of its own, so a bound in the plan must have been worked out from
  // the recorded arguments and format.
  CommandLine line;
  line.replayPath = "run.log";
  const RunPlan plan = planReplay(line, {"--replay=run.log"}, recording);
  EXPECT_EQ(plan.timeout, row.timeout);
}

// The forms of --timeout must all be understood as the recorded run understood them: --time=7
// gives 7 seconds, and the value may also be the next argument, as in --timeout 9. An empty
// expectation means that the replay runs without a bound.
INSTANTIATE_TEST_SUITE_P(
    Table, ReplayBound,
    testing::Values(
        ReplayBoundCase{"--check with its own bound", {"--simulate", "--check"}, 2, kCheckTimeout},
        ReplayBoundCase{"--timeout given", {"--batch", "--timeout=12"}, 2, 12.0},
        ReplayBoundCase{"--timeout abbreviated", {"--batch", "--time=7"}, 2, 7.0},
        ReplayBoundCase{"--timeout as its own word", {"--batch", "--timeout", "9"}, 2, 9.0},
        ReplayBoundCase{"an interactive run", {"--simulate"}, 2, std::nullopt},
        ReplayBoundCase{
            "--check of a version without bounds", {"--simulate", "--check"}, 1, std::nullopt}));

}  // namespace
}  // namespace modemcheck

namespace modemcheck {
namespace {

// A replay sets the answer wait the recorded run sent, whatever this version would choose for
// its command line: a --check of an older version that set none replays as it ran.
TEST(ReplayPlan, SetsTheAnswerWaitTheRecordedRunSent) {
  // Builds a recording of one session on COM1 in which the commands sent are AT, then the given
  // setting if there is one, then ATA. The arguments are the same either way, so the two
  // recordings differ only in that one command.
  auto recordingOf = [](std::optional<std::string> setting) {
    Recording recording;
    recording.format = 2;
    recording.arguments = {"--com1=/dev/ttyACM0", "--check"};
    recording.ports[ComPort{1}].behind = RecordedPort::Behind::device;
    RecordedSession session;
    for (std::string bytes : {std::string("AT\r"), setting.value_or(""), std::string("ATA\r")}) {
      // Without a setting the middle entry is empty and is left out, since the recorded run sent
      // nothing there.
      if (bytes.empty()) continue;
      RecordedStimulus sent;
      sent.kind = RecordedStimulus::Kind::send;
      sent.bytes = bytes;
      session.stimuli.push_back(sent);
    }
    recording.ports[ComPort{1}].sessions.push_back(session);
    return recording;
  };
  CommandLine line;
  line.replayPath = "run.log";
  // With no ATS7 among the recorded commands the wait is 0, although the arguments include
  // --check. With ATS7=8 sent, the same arguments give 8.
  const Recording none = recordingOf(std::nullopt);
  EXPECT_EQ(planReplay(line, {"--replay=run.log"}, none).answerWait, 0);
  const Recording eight = recordingOf("ATS7=8\r");
  EXPECT_EQ(planReplay(line, {"--replay=run.log"}, eight).answerWait, 8);
}

}  // namespace
}  // namespace modemcheck
