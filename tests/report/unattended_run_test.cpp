// Whole unattended runs on virtual time: no key is ever read, the port is chosen by rule, and the
// outcome record gives the batch status, the report and the monitoring line.

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "report/json_report.h"
#include "report/plugin_line.h"
#include "support/screen_text.h"
#include "support/scripted_keyboard.h"
#include "unattended_rig.h"

namespace modemcheck {
namespace {

struct Case {
  const char* name;
  Profiles ports;
  std::optional<int> portOption;
  int status;        // batch status
  int pluginStatus;  // --check status
  int chosenPort;
  long chosenBaud;
  const char* pluginLine;  // without the performance data
};

std::vector<Case> cases() {
  const auto slow = modem([](ModemProfile& p) { p.answersAt = {300, 1200, 2400}; });
  const auto fast = modem([](ModemProfile& p) { p.answersAt = {1200, 9600}; });
  return {
      {"a healthy modem",
       {std::nullopt, modem(), std::nullopt, std::nullopt},
       std::nullopt,
       0,
       0,
       2,
       9600,
       "MODEM OK - COM2 /dev/ttyACM1 answers at 9600 baud, carrier detect and DTR pass"},
      {"a modem that ignores DTR",
       {modem([](ModemProfile& p) { p.dtrReaction = DtrReaction::Ignored; }), std::nullopt,
        std::nullopt, std::nullopt},
       std::nullopt,
       1,
       1,
       1,
       9600,
       "MODEM WARNING - COM1 /dev/ttyACM0 answers at 9600 baud, carrier detect passes, DTR "
       "fails"},
      {"a modem without the X command: the carrier test stops without a verdict",
       {std::nullopt, std::nullopt, modem([](ModemProfile& p) {
          p.echo = false;
          p.unsupported = {"X"};
        }),
        std::nullopt},
       std::nullopt,
       6,
       3,
       3,
       9600,
       "MODEM UNKNOWN - COM3 /dev/ttyUSB0 answers at 9600 baud, carrier detect not run, DTR "
       "passes (the modem answered the result settings with ERROR)"},
      {"nothing on any port",
       {},
       std::nullopt,
       3,
       2,
       0,
       0,
       "MODEM CRITICAL - no modem answers on COM1, COM2, COM3, COM4 (COM1 /dev/ttyACM0: no device "
       "mapped to it)"},
      {"the fastest modem is taken",
       {slow, std::nullopt, fast, std::nullopt},
       std::nullopt,
       0,
       0,
       3,
       9600,
       "MODEM OK - COM3 /dev/ttyUSB0 answers at 9600 baud, carrier detect and DTR pass"},
      {"equal speeds: the lowest port",
       {std::nullopt, fast, std::nullopt, fast},
       std::nullopt,
       0,
       0,
       2,
       9600,
       "MODEM OK - COM2 /dev/ttyACM1 answers at 9600 baud, carrier detect and DTR pass"},
      {"--port picks the slower modem",
       {slow, std::nullopt, fast, std::nullopt},
       1,
       0,
       0,
       1,
       2400,
       "MODEM OK - COM1 /dev/ttyACM0 answers at 2400 baud, carrier detect and DTR pass"},
      {"--port names a port without a modem",
       {slow, std::nullopt, std::nullopt, std::nullopt},
       4,
       3,
       2,
       0,
       0,
       "MODEM CRITICAL - no modem answers on COM4 /dev/ttyUSB1: no device mapped to it (modems on: "
       "COM1)"},
  };
}

TEST(UnattendedRun, NeedsNoKeyAndEndsWithTheVerdictStatus) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    UnattendedRun run(c.ports, c.portOption);
    EXPECT_EQ(run.outcome.exitStatus, c.status);
    EXPECT_EQ(run.outcome.chosenPort ? run.outcome.chosenPort->number() : 0, c.chosenPort);
    EXPECT_EQ(run.outcome.chosenBaud, c.chosenBaud);
    PluginResult plugin = pluginResult(run.outcome);
    EXPECT_EQ(plugin.status, c.pluginStatus);
    EXPECT_EQ(plugin.line.substr(0, plugin.line.find(" | ")), c.pluginLine);
    // Every wait for a key is answered at once; none of them takes any time.
    EXPECT_LE(run.keys.asked, 3);
  }
}

// The waits the modem needs stay: an unattended run takes exactly as long as an interactive
// one whose keys all come at once, and the key waits add nothing.
TEST(UnattendedRun, KeepsEveryWaitTheModemNeeds) {
  UnattendedRun run({std::nullopt, modem(), std::nullopt, std::nullopt}, std::nullopt);
  ASSERT_TRUE(run.outcome.probeSeconds());
  // The empty ports take no time; each of COM2's four passes its three pauses and its answer (the
  // first waits out the interval the skipped COM1 started). Then the carrier test's 10-second
  // settle and more.
  EXPECT_LT(*run.outcome.probeSeconds(), 11.0);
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
  // The probe is all that is shorter: the tests take as long as when a person is there.
  ASSERT_TRUE(interactive.Record.probeEnded);
  EXPECT_GT(*interactive.Record.probeEnded, 40.0);
  EXPECT_NEAR(run.elapsed - *run.app.Record.probeEnded,
              clock.monotonicNow() - *interactive.Record.probeEnded, 0.05);
  EXPECT_EQ(testing::screenDump(run.model), testing::screenDump(model));
}

TEST(UnattendedRun, ReportsEachSpeedWithWhatCameBack) {
  UnattendedRun run({std::nullopt, modem([](ModemProfile& p) {
                       p.answersAt = {2400, 9600};
                     }),
                     std::nullopt, std::nullopt},
                    std::nullopt);
  nlohmann::ordered_json report = jsonReport(run.outcome);
  EXPECT_EQ(report["schema"], 1);
  EXPECT_EQ(report["complete"], true);
  EXPECT_EQ(report["end"], "finished");
  EXPECT_EQ(report["exit_status"], 0);
  const auto& com2 = report["ports"][1];
  EXPECT_EQ(com2["device"], "/dev/ttyACM1");
  EXPECT_EQ(com2["mapped_by"], "auto");
  EXPECT_EQ(com2["mapping_detail"], "the first USB modem");
  EXPECT_EQ(report["ports"][0]["mapped_by"], "option");
  EXPECT_FALSE(report["ports"][0].contains("mapping_detail"));
  EXPECT_EQ(com2["opened"], true);
  EXPECT_EQ(com2["state"], "opened");
  EXPECT_EQ(com2["reason"], nullptr);
  EXPECT_EQ(com2["speeds"][0]["baud"], 300);
  EXPECT_EQ(com2["speeds"][0]["answered"], false);
  EXPECT_EQ(com2["speeds"][0]["result"], nullptr);
  EXPECT_EQ(com2["speeds"][3]["answered"], true);
  EXPECT_EQ(com2["speeds"][3]["result"], "OK");
  EXPECT_NE(com2["speeds"][3]["response_text"].get<std::string>().find("OK"), std::string::npos);
  // No device behind COM1 (a null line) cannot be opened, and the report says why.
  EXPECT_EQ(report["ports"][0]["opened"], false);
  EXPECT_EQ(report["ports"][0]["state"], "not-mapped");
  EXPECT_EQ(report["ports"][0]["reason"], "no device mapped to it");
  EXPECT_EQ(report["chosen"]["port"], 2);
  EXPECT_EQ(report["chosen"]["baud"], 9600);
  EXPECT_EQ(report["carrier_test"]["result"], "NO CARRIER");
  EXPECT_EQ(report["carrier_test"]["carrier"], "no carrier");
  EXPECT_EQ(report["carrier_test"]["verdict"], "pass");
  EXPECT_EQ(report["dtr_test"]["result"], "OK");
  EXPECT_EQ(report["dtr_test"]["verdict"], "pass");
}

TEST(UnattendedRun, ReportsACarrierTestStoppedByError) {
  UnattendedRun run({modem([](ModemProfile& p) {
                       p.echo = false;
                       p.unsupported = {"X"};
                     }),
                     std::nullopt, std::nullopt, std::nullopt},
                    std::nullopt);
  nlohmann::ordered_json report = jsonReport(run.outcome);
  EXPECT_EQ(report["carrier_test"]["result"], "ERROR");
  EXPECT_EQ(report["carrier_test"]["carrier"], nullptr);
  EXPECT_EQ(report["carrier_test"]["verdict"], nullptr);
  EXPECT_EQ(report["dtr_test"]["verdict"], "pass");
  EXPECT_EQ(report["exit_status"], 6) << "a test not run, none failed";
}

TEST(UnattendedRun, ReportsTheNoModemEndAsComplete) {
  UnattendedRun run({}, std::nullopt);
  nlohmann::ordered_json report = jsonReport(run.outcome);
  EXPECT_EQ(report["end"], "no modem");
  EXPECT_EQ(report["complete"], true);
  EXPECT_EQ(report["chosen"], nullptr);
  EXPECT_EQ(report["carrier_test"], nullptr);
  EXPECT_EQ(report["dtr_test"], nullptr);
  EXPECT_EQ(report["exit_status"], 3);
  for (const auto& port : report["ports"]) {
    for (const auto& speed : port["speeds"]) EXPECT_EQ(speed["probed"], true);
  }
}

// A termination signal ends the run wherever it is; the report holds what was known by then.
TEST(UnattendedRun, ReportsARunCutShortBySignal) {
  struct Row {
    const char* when;
    double signalAt;
    bool probeDone;
    bool chosen;
  };
  for (Row row :
       {Row{"in the probe", 5.0, false, false}, Row{"in the carrier test", 15.0, true, true}}) {
    SCOPED_TRACE(row.when);
    UnattendedRun run({std::nullopt, modem(), std::nullopt, std::nullopt}, std::nullopt,
                      row.signalAt);
    EXPECT_EQ(run.outcome.exitStatus, 143);
    nlohmann::ordered_json report = jsonReport(run.outcome);
    EXPECT_EQ(report["complete"], false);
    EXPECT_EQ(report["end"], "signal");
    EXPECT_EQ(report["signal"], 15);
    EXPECT_EQ(report["exit_status"], 143);
    EXPECT_EQ(report["probe_seconds"].is_null(), !row.probeDone);
    EXPECT_EQ(report["chosen"].is_null(), !row.chosen);
    EXPECT_EQ(report["carrier_test"], nullptr);
    EXPECT_EQ(report["dtr_test"], nullptr);
    // The passes before the signal are there, those after it are marked as never probed.
    EXPECT_EQ(report["ports"][0]["speeds"][0]["probed"], true);
    EXPECT_EQ(report["ports"][3]["speeds"][3]["probed"], row.probeDone);
    EXPECT_EQ(report["ports"][3]["state"].is_null(), !row.probeDone);
  }
}

// A device path is whatever bytes the user gave; the report is valid JSON all the same.
TEST(UnattendedRun, WritesAnyDevicePathAsValidJson) {
  UnattendedRun run({}, std::nullopt);
  run.outcome.setup.devices[ComPort{1}] = "/dev/caf\xC3";
  nlohmann::json parsed = nlohmann::json::parse(reportText(run.outcome));
  EXPECT_EQ(parsed["ports"][0]["device"], "/dev/caf\xEF\xBF\xBD");
  EXPECT_EQ(reportText(run.outcome).back(), '\n');
}

// With --identify the report holds each command asked, what came back and how it ended.
TEST(UnattendedRun, ReportsTheIdentificationAnswers) {
  UnattendedRun run({std::nullopt, modem([](ModemProfile& p) {
                       p.information = {{4, "line one\nline two"}};
                       p.manufacturer = "A MAKER";
                     }),
                     std::nullopt, std::nullopt},
                    std::nullopt, kNoDeadline, true);
  nlohmann::ordered_json report = jsonReport(run.outcome);
  ASSERT_TRUE(report["identification"].is_array());
  std::map<std::string, nlohmann::ordered_json> byCommand;
  for (const auto& answer : report["identification"]) byCommand[answer["command"]] = answer;
  EXPECT_EQ(byCommand["ATI0"]["result"], "ok");
  EXPECT_EQ(byCommand["ATI0"]["lines"], nlohmann::ordered_json::array({"14400 DATA/FAX MODEM"}));
  EXPECT_EQ(byCommand["ATI4"]["lines"], nlohmann::ordered_json::array({"line one", "line two"}));
  EXPECT_EQ(byCommand["ATI5"]["result"], "error");
  EXPECT_EQ(byCommand["ATI5"]["lines"], nlohmann::ordered_json::array());
  EXPECT_EQ(byCommand["AT+GMI"]["lines"], nlohmann::ordered_json::array({"A MAKER"}));
  EXPECT_EQ(report["identification"][0]["command"], "ATI0") << "in the order asked";
  // Without --identify nothing is asked.
  UnattendedRun plain({std::nullopt, modem(), std::nullopt, std::nullopt}, std::nullopt);
  EXPECT_EQ(jsonReport(plain.outcome)["identification"], nullptr);
}

}  // namespace
}  // namespace modemcheck
