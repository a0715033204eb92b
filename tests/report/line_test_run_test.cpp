// Whole unattended runs with the line test, on virtual time: every end of the run while the line
// is off hook hangs the modem up before DTR drops, a device that goes away ends the run cleanly,
// and a --check --line-test run ends well inside the check's bound on every path.

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/line_test_record.h"
#include "cli/command_line.h"
#include "cli/command_line_parser.h"
#include "clock/run_deadline.h"
#include "console/model/fatal_error.h"
#include "discovery/auto_ports.h"
#include "report/batch_status.h"
#include "report/json_report.h"
#include "report/metrics_text.h"
#include "report/plugin_line.h"
#include "unattended_rig.h"

namespace modemcheck {
namespace {

// The modem behind COM1, with a look at what the computer does to it: each command line sent and
// each DTR change, in order, with the moment the dial went out; from a chosen moment after the
// dial on, the device can be made to vanish (it takes and gives nothing, and says it is gone).
class WatchedModem : public SerialLine {
 public:
  WatchedModem(Clock& clock, ModemProfile profile) : clock_(clock), modem_(clock, profile) {}

  std::vector<std::string> events;  // "ATDT;", "DTR 0", ...
  double dialledAt = -1;
  double vanishAfterDial = -1;  // seconds after the dial; negative: never
  double failAfterDial = -1;    // from then on a read is a fatal error; negative: never

  bool open(const LineSettings& settings) override { return modem_.open(settings); }
  void close() override { modem_.close(); }
  bool isOpen() const override { return modem_.isOpen(); }
  std::size_t read(std::span<std::uint8_t> into) override {
    if (failAfterDial >= 0 && dialledAt >= 0 && clock_.monotonicNow() >= dialledAt + failAfterDial)
      throw FatalError{6, 0x12345678};
    return gone() ? 0 : modem_.read(into);
  }
  std::size_t write(std::span<const std::uint8_t> bytes) override {
    if (gone()) {
      events.push_back("written while gone");
      return 0;
    }
    for (std::uint8_t byte : bytes) {
      if (byte != '\r') {
        command_ += static_cast<char>(byte);
        continue;
      }
      events.push_back(command_);
      if (command_ == "ATDT;") dialledAt = clock_.monotonicNow();
      command_.clear();
    }
    return modem_.write(bytes);
  }
  ModemLines outputLines() override { return modem_.outputLines(); }
  void setOutputLines(ModemLines lines) override {
    if (lines.dtr != modem_.lines().dtr) events.push_back(lines.dtr ? "DTR 1" : "DTR 0");
    modem_.setOutputLines(lines);
  }
  bool carrierDetect() override { return modem_.carrierDetect(); }
  WakeSource wakeSource() const override {
    return gone() ? WakeSource{} : WakeSource{.nextEvent = modem_.nextEventTime()};
  }
  std::optional<PortOutcome> openOutcome() const override {
    PortOutcome outcome;
    outcome.state = gone() ? PortState::vanished : PortState::opened;
    return outcome;
  }

  bool offHook() const { return modem_.offHook(); }

  // What came after the dial.
  std::vector<std::string> afterDial() const {
    auto dial = std::find(events.begin(), events.end(), "ATDT;");
    return dial == events.end() ? std::vector<std::string>{}
                                : std::vector<std::string>(dial + 1, events.end());
  }

 private:
  bool gone() const {
    return vanishAfterDial >= 0 && dialledAt >= 0 &&
           clock_.monotonicNow() >= dialledAt + vanishAfterDial;
  }
  Clock& clock_;
  HayesModem modem_;
  std::string command_;
};

// A --check --line-test run of COM1, planned from its command line as the program plans one: the
// check's bound and the answer wait it takes under the line test unless told otherwise.
struct LineTestRun {
  explicit LineTestRun(const ModemProfile& profile, double signalAt = kNoDeadline,
                       double timeout = kCheckTimeout, double vanishAfterDial = -1,
                       double failAfterDial = -1)
      : bounded(clock, timeout - std::min(1.0, timeout / 10), std::min(1.0, timeout / 10) / 2),
        com1(clock, profile) {
    clock.signalAt = signalAt;
    com1.vanishAfterDial = vanishAfterDial;
    com1.failAfterDial = failAfterDial;
    const std::string bound = "--timeout=" + std::to_string(timeout);
    const std::string_view words[] = {"--check", "--line-test", "--com1=/dev/ttyACM0", bound};
    plan = planRun(std::get<CommandLine>(parseCommandLine(words)), {}, std::nullopt);
    services.emplace(RunServices{.clock = bounded,
                                 .lines = {&com1, nullptr, nullptr, nullptr},
                                 .keys = keys,
                                 .screen = screen});
    session.emplace(plan, *services, unattendedSetup(std::nullopt, timeout, plan.answerWait));
    outcome = session->run().outcome;
    outcome.exitStatus = batchStatus(outcome);
    elapsed = clock.monotonicNow();
  }

  SignalledClock clock;
  RunDeadline bounded;
  CountingNoKeyboard keys;
  ScreenModel model{80, 25};
  Screen screen{model};
  WatchedModem com1;
  RunPlan plan;
  std::optional<RunServices> services;
  std::optional<Session> session;
  RunOutcome outcome;
  double elapsed = 0;
};

// A modem that lets DTR do nothing: only ATH0 puts it back on hook.
ModemProfile ignoringDtr(TelephoneLine line = TelephoneLine::DialTone) {
  return modem([line](ModemProfile& p) {
    p.dtrReaction = DtrReaction::Ignored;
    p.line = line;
    p.ownDialToneWait = 30;  // and one that waits long for dial tone on a dead line
  });
}

// A signal, the run's bound or a fatal error landing while the modem is off hook (dialling, or
// holding the line after dial tone) ends the run with ATH0 sent before DTR drops, and the modem
// on hook.
TEST(LineTestRun, EveryEndWhileOffHookHangsUpBeforeDtrDrops) {
  // Where the dial goes out in an undisturbed run, to aim the ends at.
  LineTestRun undisturbed(ignoringDtr(TelephoneLine::Dead));
  ASSERT_GT(undisturbed.com1.dialledAt, 0);
  const double dial = undisturbed.com1.dialledAt;
  struct Case {
    const char* name;
    double signalAt;
    double timeout;
    TelephoneLine line;
    RunEnding ending;
    double failAfterDial = -1;
  };
  const Case cases[] = {
      {"a signal while the modem listens for dial tone", dial + 0.5, kCheckTimeout,
       TelephoneLine::Dead, RunEnding::signal},
      {"the run's bound while it listens", kNoDeadline, dial + 0.5 + 1.0, TelephoneLine::Dead,
       RunEnding::timedOut},
      {"a signal while it holds the line after dial tone", dial + 1.1, kCheckTimeout,
       TelephoneLine::DialTone, RunEnding::signal},
      {"a fatal error while it listens", kNoDeadline, kCheckTimeout, TelephoneLine::Dead,
       RunEnding::fatalError, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineTestRun run(ignoringDtr(c.line), c.signalAt, c.timeout, -1, c.failAfterDial);
    EXPECT_EQ(run.outcome.ending, c.ending);
    EXPECT_FALSE(run.outcome.record.lineTest) << "a test cut short has no verdict";
    const std::vector<std::string> after = run.com1.afterDial();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), "ATH0") << "the hang-up is the first thing after the dial";
    EXPECT_NE(std::find(after.begin(), after.end(), "DTR 0"), after.end());
    EXPECT_FALSE(run.com1.offHook()) << "the modem was left off hook";
    if (run.outcome.timedOutIn) {
      EXPECT_EQ(placeText(*run.outcome.timedOutIn, run.outcome.setup.devices),
                "the line test of COM1 /dev/ttyACM0");
    }
    EXPECT_LT(run.elapsed, c.signalAt == kNoDeadline ? c.timeout : c.signalAt + 1.0);
    EXPECT_LT(run.elapsed, dial + 2.0) << "the end came at once";
  }
  EXPECT_FALSE(undisturbed.com1.offHook());
}

// A device that goes away during the dial: the test ends as not run, nothing more is written to
// it, a signal then sends nothing either, and the run ends on time.
TEST(LineTestRun, ADeviceThatGoesAwayDuringTheDialEndsTheRunCleanly) {
  LineTestRun undisturbed(ignoringDtr());
  const double dial = undisturbed.com1.dialledAt;
  struct Case {
    const char* name;
    double signalAt;
  };
  for (const Case& c : {Case{"left to its end", kNoDeadline}, Case{"then a signal", dial + 2.0}}) {
    SCOPED_TRACE(c.name);
    LineTestRun run(ignoringDtr(), c.signalAt, kCheckTimeout, 0.2);
    for (const std::string& event : run.com1.afterDial())
      EXPECT_TRUE(event == "written while gone" || event.starts_with("DTR")) << event;
    if (c.signalAt == kNoDeadline) {
      ASSERT_TRUE(run.outcome.record.lineTest);
      EXPECT_EQ(run.outcome.record.lineTest->verdict, LineTestRecord::Verdict::notRun);
      EXPECT_EQ(run.outcome.ending, RunEnding::finished);
    }
    EXPECT_LT(run.elapsed, kCheckTimeout - 3.0);
  }
}

// --check --line-test of one port ends at least 3 s inside the check's bound whatever the modem
// does: at each speed, each test passing or failing, each verdict of the line. The answer wait it
// takes is the shortest, the line test's time counted off the bound.
TEST(LineTestRun, ACheckWithTheLineTestEndsInsideItsBoundOnEveryPath) {
  struct Path {
    const char* name;
    std::function<void(ModemProfile&)> adjust;
    LineTestRecord::Verdict verdict;
  };
  const Path paths[] = {
      {"dial tone", [](ModemProfile&) {}, LineTestRecord::Verdict::dialTone},
      {"busy", [](ModemProfile& p) { p.line = TelephoneLine::Busy; },
       LineTestRecord::Verdict::busy},
      {"no dial tone", [](ModemProfile& p) { p.line = TelephoneLine::Dead; },
       LineTestRecord::Verdict::noDialTone},
      {"cannot tell", [](ModemProfile& p) { p.hearsLineTones = false; },
       LineTestRecord::Verdict::notRun},
      {"no answer to the dial, both tests failing",
       [](ModemProfile& p) {
         p.line = TelephoneLine::Dead;
         p.ownDialToneWait = 30;
         p.unsupported = {"A"};  // ERROR to ATA: no NO CARRIER, no OK after the DTR drop
       },
       LineTestRecord::Verdict::notRun},
      {"no answer to the dial, a modem that never gives up an answer and ignores DTR",
       [](ModemProfile& p) {
         p.line = TelephoneLine::Dead;
         p.ownDialToneWait = 30;
         p.givesUpAnswering = false;
         p.dtrReaction = DtrReaction::Ignored;
       },
       LineTestRecord::Verdict::notRun},
      {"no answer to the dial, a modem that ignores DTR",
       [](ModemProfile& p) {
         p.line = TelephoneLine::Dead;
         p.ownDialToneWait = 30;
         p.dtrReaction = DtrReaction::Ignored;
       },
       LineTestRecord::Verdict::notRun},
  };
  double fastest = kNoDeadline, slowest = 0;
  const std::set<long> speeds[] = {{300}, {1200}, {2400}, {9600}, {300, 1200, 2400, 9600}};
  for (const std::set<long>& answersAt : speeds) {
    for (const Path& path : paths) {
      SCOPED_TRACE(std::string(path.name) + " at " + std::to_string(*answersAt.begin()) +
                   (answersAt.size() > 1 ? " and up" : ""));
      ModemProfile profile = modem([&](ModemProfile& p) {
        p.answersAt = answersAt;
        p.carrierWaitSeconds = 60;  // the modem's own S7: the check sets its own
        path.adjust(p);
      });
      LineTestRun run(profile, kNoDeadline, kCheckTimeout);
      EXPECT_EQ(run.plan.answerWait, 1);
      ASSERT_EQ(run.outcome.ending, RunEnding::finished);
      ASSERT_TRUE(run.outcome.record.lineTest);
      EXPECT_EQ(run.outcome.record.lineTest->verdict, path.verdict);
      EXPECT_LE(run.elapsed, kCheckTimeout - 3.0);
      fastest = std::min(fastest, run.elapsed);
      slowest = std::max(slowest, run.elapsed);
    }
  }
  std::printf("--check --line-test: fastest path %.3f s, slowest %.3f s\n", fastest, slowest);
}

// Each verdict as every writer tells it: the check's status and line with its performance data,
// the batch status, the metric and the report's entry; a run without the line test has none.
TEST(LineTestRun, EveryWriterTellsTheVerdictAsItTellsTheOtherTests) {
  struct Case {
    const char* name;
    std::function<void(ModemProfile&)> adjust;
    bool asked;
    int pluginStatus;
    int batch;
    const char* summaryEnd;  // how the plugin's first line ends before its performance data
    const char* perfdata;    // the line's, or "" for none
    const char* metric;      // the gauge's value, or "" for none
    const char* verdict;     // the report's, or "" for no entry
  };
  const Case cases[] = {
      {"dial tone", [](ModemProfile&) {}, true, kPluginOk, kBatchPassed,
       "carrier detect and DTR pass, line test passes (dial tone)", " line=1;;;0;1", "1", "pass"},
      {"busy", [](ModemProfile& p) { p.line = TelephoneLine::Busy; }, true, kPluginOk, kBatchPassed,
       "carrier detect and DTR pass, line test passes (busy: the line is in use)", " line=1;;;0;1",
       "1", "pass"},
      {"no dial tone", [](ModemProfile& p) { p.line = TelephoneLine::Dead; }, true, kPluginWarning,
       kBatchTestFailed, "carrier detect and DTR pass, line test fails: no dial tone",
       " line=0;;;0;1", "0", "fail"},
      {"cannot tell", [](ModemProfile& p) { p.hearsLineTones = false; }, true, kPluginUnknown,
       kBatchTestNotRun,
       "carrier detect and DTR pass, line test not run (the modem cannot detect dial tone)", "", "",
       "null"},
      {"no answer to the dial",
       [](ModemProfile& p) {
         p.line = TelephoneLine::Dead;
         p.ownDialToneWait = 30;
       },
       true, kPluginUnknown, kBatchTestNotRun,
       "carrier detect and DTR pass, line test not run (no answer to the dial)", "", "", "null"},
      {"not asked", [](ModemProfile& p) { p.line = TelephoneLine::Dead; }, false, kPluginOk,
       kBatchPassed, "carrier detect and DTR pass", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UnattendedRun run({std::nullopt, modem(c.adjust), std::nullopt, std::nullopt}, std::nullopt,
                      kNoDeadline, false, std::nullopt, 0, c.asked);
    EXPECT_EQ(run.outcome.exitStatus, c.batch);
    const PluginResult plugin = pluginResult(run.outcome);
    EXPECT_EQ(plugin.status, c.pluginStatus);
    const std::string first = plugin.line.substr(0, plugin.line.find('\n'));
    const std::string text = first.substr(0, first.find(" |"));
    EXPECT_TRUE(text.ends_with(c.summaryEnd)) << text;
    const std::string data = first.substr(first.find(" |"));
    EXPECT_EQ(data.find(" line="), *c.perfdata == '\0' ? std::string::npos : data.find(c.perfdata))
        << data;
    const std::string metrics = metricsText(run.outcome);
    const std::size_t gauge = metrics.find("\nmodemcheck_line_test_passed{");
    if (*c.metric == '\0') {
      EXPECT_EQ(gauge, std::string::npos) << metrics;
    } else {
      ASSERT_NE(gauge, std::string::npos) << metrics;
      EXPECT_EQ(metrics.substr(metrics.find("} ", gauge) + 2, 2), std::string(c.metric) + "\n");
    }
    const nlohmann::ordered_json report = jsonReport(run.outcome);
    if (*c.verdict == '\0') {
      EXPECT_FALSE(report.contains("line_test"));
    } else {
      ASSERT_TRUE(report.contains("line_test"));
      EXPECT_EQ(report["line_test"]["verdict"].dump(),
                std::string(c.verdict) == "null" ? "null" : "\"" + std::string(c.verdict) + "\"");
    }
  }
}

}  // namespace
}  // namespace modemcheck
