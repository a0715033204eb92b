// The writers over outcomes built by hand: the statuses of every kind of end, the monitoring
// line's performance data and reasons, the report of a run cut short, and the time stamp.

#include <gtest/gtest.h>

#include <cstdlib>

#include "report/batch_status.h"
#include "report/iso_time.h"
#include "report/json_report.h"
#include "report/plugin_line.h"
#include "report/run_outcome.h"

namespace modemcheck {
namespace {

// The first line of the plugin's output: the status, the summary and the performance data.
std::string firstLine(const PluginResult& plugin) {
  return plugin.line.substr(0, plugin.line.find('\n') + 1);
}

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
    int plugin;
  };
  for (Row row : {Row{RunEnding::noModem, 3, 2}, Row{RunEnding::noPortChosen, 3, 2},
                  Row{RunEnding::fatalError, 255, 3}, Row{RunEnding::internalError, 70, 3}}) {
    RunOutcome outcome = outcomeEnding(row.ending);
    EXPECT_EQ(batchStatus(outcome), row.batch);
    EXPECT_EQ(pluginResult(outcome).status, row.plugin);
  }
  RunOutcome signalled = outcomeEnding(RunEnding::signal);
  signalled.signal = 15;
  EXPECT_EQ(batchStatus(signalled), 143);
  EXPECT_EQ(pluginResult(signalled).status, kPluginUnknown);
  EXPECT_EQ(firstLine(pluginResult(signalled)),
            "MODEM UNKNOWN - ended by signal 15 (Terminated)\n");
  RunOutcome fatal = outcomeEnding(RunEnding::fatalError);
  fatal.fatalCode = 5;
  EXPECT_EQ(firstLine(pluginResult(fatal)), "MODEM UNKNOWN - fatal error 05\n");
  EXPECT_EQ(pluginUsageError("unknown option '-x'").line, "MODEM UNKNOWN - unknown option '-x'\n");
}

// Performance data as monitoring plugins give it: 'label'=value[unit];warn;crit;min;max.
TEST(OutcomeWriters, WriteThePerformanceDataOfTheProbe) {
  RunOutcome outcome = outcomeEnding(RunEnding::noModem);
  outcome.record.probeStarted = 10.0;
  outcome.record.probeEnded = 54.2085;
  outcome.okTable[2][1] = outcome.okTable[2][4] = outcome.okTable[3][2] = 1;
  const std::string line = firstLine(pluginResult(outcome));
  EXPECT_EQ(line.substr(line.find(" | ")), " | probe_seconds=44.209s;;;0 speeds=3;;;0;16\n");
}

// A finished run adds each verdict it has (1 passed, 0 failed; none for a test not run) and the
// run's duration, so a grapher can draw them.
TEST(OutcomeWriters, WriteEachVerdictAndTheRunsDurationAsPerformanceData) {
  struct Row {
    std::optional<bool> carrier;
    std::optional<bool> dtr;
    const char* data;
  };
  const Row rows[] = {
      {true, true, " carrier=1;;;0;1 dtr=1;;;0;1 run_seconds=72.905s;;;0"},
      {true, false, " carrier=1;;;0;1 dtr=0;;;0;1 run_seconds=72.905s;;;0"},
      {std::nullopt, true, " dtr=1;;;0;1 run_seconds=72.905s;;;0"},
  };
  for (const Row& row : rows) {
    RunOutcome outcome = outcomeEnding(RunEnding::finished);
    outcome.chosenPort = ComPort{1};
    outcome.chosenBaud = 9600;
    outcome.record.chosenPortOpened = true;
    outcome.record.probeStarted = 0.0;
    outcome.record.probeEnded = 43.8;
    outcome.okTable[1][4] = 1;
    outcome.record.carrierTest =
        row.carrier
            ? CarrierTestRecord{.responseCode = 4, .carrierLost = true, .successful = *row.carrier}
            : CarrierTestRecord{.stoppedByError = true, .responseCode = 5};
    outcome.record.dtrTest = DtrTestRecord{1, *row.dtr};
    timespec end{.tv_sec = 1798218000, .tv_nsec = 250000000};
    markEnded(outcome, end, 72.905);
    const std::string line = firstLine(pluginResult(outcome));
    EXPECT_EQ(line.substr(line.find(" | ")),
              std::string(" | probe_seconds=43.800s;;;0 speeds=1;;;0;16") + row.data + "\n");
    nlohmann::ordered_json report = jsonReport(outcome);
    EXPECT_EQ(report["run_seconds"], 72.905);
    EXPECT_DOUBLE_EQ(outcome.ended->epoch, 1798218000.25);
    EXPECT_TRUE(report["ended_at"].get<std::string>().starts_with("2026-12-"))
        << report["ended_at"];
  }
  // A run cut short inside the probe has only its duration.
  RunOutcome signalled = outcomeEnding(RunEnding::signal);
  signalled.signal = 15;
  markEnded(signalled, timespec{.tv_sec = 1798218000, .tv_nsec = 0}, 3.5);
  EXPECT_EQ(firstLine(pluginResult(signalled)),
            "MODEM UNKNOWN - ended by signal 15 (Terminated) | run_seconds=3.500s;;;0\n");
}

// With no modem tested, the first line names the port that decides the status; then each port
// given has a line with what became of it (the engines' long output). Text from outside can
// neither break a line nor start the performance data, and no ';' is left for Nagios to turn
// into ':'.
TEST(OutcomeWriters, SayWhatBecameOfEachPortGiven) {
  RunOutcome outcome = outcomeEnding(RunEnding::noModem);
  outcome.setup.devices = {"/dev/ttyACM0", "/dev/odd|name\n", "", "/dev/ttyUSB0"};
  auto use = [](PortState state, std::string device) {
    PortOutcome outcome;
    outcome.state = state;
    outcome.device = std::move(device);
    return outcome;
  };
  outcome.portUse[ComPort{1}] = use(PortState::inUse, "/dev/ttyACM0");
  outcome.portUse[ComPort{1}]->holderPid = 4242;
  outcome.portUse[ComPort{1}]->holderCommand = "pppd";
  outcome.portUse[ComPort{2}] = use(PortState::missing, "/dev/odd|name\n");
  outcome.portUse[ComPort{3}] = use(PortState::notMapped, "");
  outcome.portUse[ComPort{4}] = use(PortState::opened, "/dev/ttyUSB0");
  for (int baud = 1; baud <= 4; ++baud) outcome.record.probes[4][baud] = ProbeAttempt{true, "", 0};
  const PluginResult plugin = pluginResult(outcome);
  EXPECT_EQ(plugin.status, kPluginUnknown);
  EXPECT_EQ(plugin.line,
            "MODEM UNKNOWN - no modem answers on COM1, COM2, COM4 (COM1 /dev/ttyACM0: in use by "
            "pid 4242 (pppd), left untouched)\n"
            "COM1 /dev/ttyACM0: in use by pid 4242 (pppd), left untouched\n"
            "COM2 /dev/odd\\x7Cname\\x0A: no such device\n"
            "COM4 /dev/ttyUSB0: no answer at 300..9600\n");
  // --verbose adds the ports not given; what the run would say after it follows.
  EXPECT_EQ(pluginLine(outcome, kPluginUnknown,
                       PluginDetail{.everyPort = true, .notes = {"COM1 is /dev/ttyACM0; a|b"}}),
            "MODEM UNKNOWN - no modem answers on COM1, COM2, COM4 (COM1 /dev/ttyACM0: in use by "
            "pid 4242 (pppd), left untouched)\n"
            "COM1 /dev/ttyACM0: in use by pid 4242 (pppd), left untouched\n"
            "COM2 /dev/odd\\x7Cname\\x0A: no such device\n"
            "COM3: no device mapped to it\n"
            "COM4 /dev/ttyUSB0: no answer at 300..9600\n"
            "COM1 is /dev/ttyACM0, a\\x7Cb\n");
}

// The first line of a run that tested no modem, and the status it gives, port by port: a silent
// modem is CRITICAL and named, so is a device gone; a port the check could not use is UNKNOWN,
// naming why. With --port, the port asked for decides.
TEST(OutcomeWriters, NameThePortThatDecidesWhenNoModemWasTested) {
  struct Row {
    const char* name;
    PortState com1;
    std::optional<PortState> com2;  // empty: COM2 not given
    std::optional<int> asked;
    int status;
    const char* summary;
  };
  const Row rows[] = {
      {"a silent modem", PortState::opened, std::nullopt, std::nullopt, kPluginCritical,
       "COM1 /dev/ttyACM0: no answer at 300..9600"},
      {"a device gone", PortState::missing, std::nullopt, std::nullopt, kPluginCritical,
       "COM1 /dev/ttyACM0: no such device"},
      {"a port held", PortState::inUse, std::nullopt, std::nullopt, kPluginUnknown,
       "COM1 /dev/ttyACM0: in use by another program, left untouched"},
      {"no permission", PortState::permissionDenied, std::nullopt, std::nullopt, kPluginUnknown,
       "COM1 /dev/ttyACM0: permission denied"},
      {"silent beside gone", PortState::missing, PortState::opened, std::nullopt, kPluginCritical,
       "no modem answers on COM1, COM2 (COM1 /dev/ttyACM0: no such device)"},
      {"gone beside held: the modem may be the one held", PortState::missing, PortState::inUse,
       std::nullopt, kPluginUnknown,
       "no modem answers on COM1, COM2 (COM2 /dev/ttyUSB0: in use by another program, left "
       "untouched)"},
      {"the port asked for is gone, another held", PortState::missing, PortState::inUse, 1,
       kPluginCritical, "no modem answers on COM1 /dev/ttyACM0: no such device (modems on: none)"},
      {"the port asked for is held, another silent", PortState::inUse, PortState::opened, 1,
       kPluginUnknown,
       "no modem answers on COM1 /dev/ttyACM0: in use by another program, left untouched (modems "
       "on: none)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunOutcome outcome = outcomeEnding(row.asked ? RunEnding::noPortChosen : RunEnding::noModem);
    outcome.setup.devices = {"/dev/ttyACM0", row.com2 ? "/dev/ttyUSB0" : "", "", ""};
    outcome.setup.port = row.asked;
    auto use = [&](ComPort port, PortState state) {
      PortOutcome& used = outcome.portUse[port].emplace();
      used.state = state;
      used.device = outcome.setup.devices[port];
      for (int baud = 1; baud <= 4; ++baud)
        outcome.record.probes[port.number()][baud] = ProbeAttempt{true, "", 0};
    };
    use(ComPort{1}, row.com1);
    if (row.com2) use(ComPort{2}, *row.com2);
    const PluginResult plugin = pluginResult(outcome);
    EXPECT_EQ(plugin.status, row.status);
    EXPECT_EQ(firstLine(plugin), std::string("MODEM ") +
                                     (row.status == kPluginCritical ? "CRITICAL" : "UNKNOWN") +
                                     " - " + row.summary + "\n");
  }
}

// A finished run without both test records (cut short inside a test) never counts as passed;
// the test without a record has no verdict.
TEST(OutcomeWriters, NeverPassAMissingTest) {
  RunOutcome outcome = outcomeEnding(RunEnding::finished);
  outcome.chosenPort = ComPort{1};
  outcome.record.chosenPortOpened = true;
  outcome.record.carrierTest = CarrierTestRecord{.successful = true};
  EXPECT_EQ(batchStatus(outcome), kBatchTestNotRun);
  outcome.record.dtrTest = DtrTestRecord{1, true};
  EXPECT_EQ(batchStatus(outcome), kBatchPassed);
}

// A test that could not run, or ended with no verdict, is "not run": never a failure of the
// modem. A test that did fail still makes the run's verdict.
TEST(OutcomeWriters, TellATestNotRunFromAFailedOne) {
  struct Row {
    const char* name;
    bool opened;
    bool settingsRefused;
    bool dtrFollows;
    int batch;
    const char* line;  // the plugin line before its performance data
    const char* carrierVerdict;
    const char* dtrVerdict;
  };
  const Row rows[] = {
      {"the port to test did not open", false, false, false, kBatchTestNotRun,
       "MODEM UNKNOWN - COM2 /dev/b answers at 9600 baud, carrier detect and DTR not run (COM2 "
       "could not be opened for the tests)",
       nullptr, nullptr},
      {"the result settings refused, DTR followed", true, true, true, kBatchTestNotRun,
       "MODEM UNKNOWN - COM2 /dev/b answers at 9600 baud, carrier detect not run, DTR passes (the "
       "modem answered the result settings with ERROR)",
       nullptr, "pass"},
      {"the result settings refused, DTR ignored", true, true, false, kBatchTestFailed,
       "MODEM WARNING - COM2 /dev/b answers at 9600 baud, carrier detect not run, DTR fails (the "
       "modem answered the result settings with ERROR)",
       nullptr, "fail"},
      {"both tests ran and passed", true, false, true, kBatchPassed,
       "MODEM OK - COM2 /dev/b answers at 9600 baud, carrier detect and DTR pass", "pass", "pass"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RunOutcome outcome = outcomeEnding(RunEnding::finished);
    outcome.chosenPort = ComPort{2};
    outcome.chosenBaud = 9600;
    outcome.record.chosenPortOpened = row.opened;
    // What a port that did not open gives: nothing came back, so "failed" as the screen shows.
    outcome.record.carrierTest =
        row.settingsRefused
            ? CarrierTestRecord{.stoppedByError = true, .responseCode = 5}
            : CarrierTestRecord{.responseCode = row.opened ? std::int16_t{4} : std::int16_t{0},
                                .carrierLost = true,
                                .successful = row.opened};
    outcome.record.dtrTest = DtrTestRecord{1, row.opened && row.dtrFollows};
    EXPECT_EQ(batchStatus(outcome), row.batch);
    const PluginResult plugin = pluginResult(outcome);
    const std::string text = plugin.line.substr(0, plugin.line.find('\n'));
    EXPECT_EQ(text.substr(0, text.find(" | ")), row.line);
    nlohmann::ordered_json report = jsonReport(outcome);
    auto expected = [](const char* verdict) {
      return verdict ? nlohmann::ordered_json(verdict) : nlohmann::ordered_json(nullptr);
    };
    EXPECT_EQ(report["carrier_test"]["verdict"], expected(row.carrierVerdict));
    EXPECT_EQ(report["dtr_test"]["verdict"], expected(row.dtrVerdict));
  }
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
