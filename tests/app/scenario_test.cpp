// Whole runs of the check on virtual time: what sits on each COM port, which keys are typed, and
// what the screen, the serial transcript and the exit status must show.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "app/modem_check.h"
#include "clock/virtual_clock.h"
#include "console/keys/no_keyboard.h"
#include "console/model/screen_model.h"
#include "console/settle_pause.h"
#include "process/run_end.h"
#include "run/run_plan.h"
#include "run/session.h"
#include "simulated/hayes_modem.h"
#include "support/modem_ports.h"
#include "support/screen_text.h"
#include "support/scripted_keyboard.h"
#include "support/transcript.h"

namespace modemcheck {
namespace {

using modemcheck::testing::screenDump;
using modemcheck::testing::screenRows;
using modemcheck::testing::trimmedRow;

constexpr double kNoon = 12 * 3600.0;
constexpr double kHalfSecondBeforeMidnight = 86399.5;
const std::string kF1("\0;", 2);
const std::string kCtrlBreak("\0\0", 2);

struct Snapshot {
  double at;
  std::string event;  // "key <n>" or "close <port>"
  std::vector<std::string> rows;
};

// Records every port operation, with a look at the screen each time a port closes.
class Recorder : public SerialObserver {
 public:
  Recorder(Clock& clock, const ScreenModel& model, std::vector<Snapshot>& snapshots)
      : transcript(clock), clock_(clock), model_(model), snapshots_(snapshots) {}
  void onOpen(int port, long baud, bool opened) override { transcript.onOpen(port, baud, opened); }
  void onClose(int port) override {
    transcript.onClose(port);
    snapshots_.push_back(
        {clock_.monotonicNow(), "close " + std::to_string(port), screenRows(model_)});
  }
  void onSend(int port, std::string_view text) override { transcript.onSend(port, text); }
  void onDtr(int port, bool raised) override { transcript.onDtr(port, raised); }
  void onWatchCarrier(int port, bool on) override { transcript.onWatchCarrier(port, on); }

  Transcript transcript;

 private:
  Clock& clock_;
  const ScreenModel& model_;
  std::vector<Snapshot>& snapshots_;
};

// The scripted keyboard, with a look at the screen as each key is taken.
class WatchedKeys : public KeySource {
 public:
  WatchedKeys(ScriptedKeyboard& keys, Clock& clock, const ScreenModel& model,
              std::vector<Snapshot>& snapshots)
      : keys_(keys), clock_(clock), model_(model), snapshots_(snapshots) {}
  std::optional<std::string> takeKey(double now) override {
    auto key = keys_.takeKey(now);
    if (key) {
      snapshots_.push_back(
          {clock_.monotonicNow(), "key " + std::to_string(++taken_), screenRows(model_)});
    }
    return key;
  }
  bool atEnd() const override { return keys_.atEnd(); }
  bool isStream() const override { return false; }
  WakeSource wakeSource() const override { return keys_.wakeSource(); }

 private:
  ScriptedKeyboard& keys_;
  Clock& clock_;
  const ScreenModel& model_;
  std::vector<Snapshot>& snapshots_;
  int taken_ = 0;
};

struct Scenario {
  std::string name{};
  Profiles ports{};                 // nothing, or a modem
  std::vector<std::string> keys{};  // each typed half a second after asked
  std::optional<std::pair<double, std::string>> typedAhead{};
  // What must come out.
  PortTable<const char*> marks{"----", "----", "----", "----"};  // O: "Ok" at 300..9600
  std::vector<std::string> list{};                               // the modem list after the table
  std::optional<std::pair<int, long>> opened{};  // port and speed opened for the tests
  std::vector<std::string> finalScreen{};        // rows the last screen holds, top to bottom
  std::vector<std::string> never{};              // rows no look at the screen ever holds
  std::function<void(const struct WholeRun&)> also{};
  double startOfDay = kNoon;
  // Moments at which the time of day jumps, and by how much.
  std::vector<std::pair<double, double>> wallClockSteps{};
};

ModemProfile modem(std::function<void(ModemProfile&)> adjust = {}) {
  ModemProfile profile;
  profile.carrierWaitSeconds = 5;
  if (adjust) adjust(profile);
  return profile;
}

// How a run is driven: by the scenario's keys, each half a second after it is asked for or the
// moment it is, or unattended (no keyboard, the port of the scenario's port key given as --port).
enum class Drive { keyed, keyedAtOnce, unattended };

std::optional<int> portOfKeys(const Scenario& scenario) {
  if (scenario.keys.size() < 2 || scenario.keys[1].size() != 1) return 0;
  const char key = scenario.keys[1][0];
  return key >= '0' && key <= '9' ? key - '0' : 0;
}

// The plan of a scenario's run: interactive, or a batch run testing the port of its port key.
RunPlan planOf(const Scenario& scenario, Drive drive) {
  RunPlan plan;
  if (drive == Drive::unattended) {
    plan.mode = RunMode::batch;
    plan.port = portOfKeys(scenario);
  }
  return plan;
}

// A whole run through the program's own session, on the scenario's modems, keys and clock.
struct WholeRun {
  explicit WholeRun(const Scenario& scenario, Drive drive = Drive::keyed)
      : clock(scenario.startOfDay),
        modems(makeModems(clock, scenario.ports)),
        plan(planOf(scenario, drive)),
        services{.clock = clock,
                 .lines = linesOf(modems),
                 .keys = drive != Drive::unattended ? static_cast<KeySource&>(watched) : noKeys,
                 .screen = screen},
        session(plan, services, RunSetup{}) {
    for (auto [when, seconds] : scenario.wallClockSteps) clock.stepWallClockAt(when, seconds);
    if (scenario.typedAhead) keys.typeAt(scenario.typedAhead->first, scenario.typedAhead->second);
    for (const std::string& key : scenario.keys)
      keys.typeWhenAsked(key, drive == Drive::keyedAtOnce ? 0.0 : 0.5);
    session.port().setObserver(&recorder);
    status = session.run().outcome.exitStatus;
    endedAt = clock.monotonicNow();
  }

  const Snapshot* snapshot(const std::string& event) const {
    for (const Snapshot& s : snapshots) {
      if (s.event == event) return &s;
    }
    return nullptr;
  }
  std::vector<Transcript::Entry> entries(std::string_view prefix) const {
    return recorder.transcript.matching(prefix);
  }

  std::vector<Snapshot> snapshots;
  VirtualClock clock;
  ScriptedKeyboard keys{clock};
  ScreenModel model{80, 25};
  WatchedKeys watched{keys, clock, model, snapshots};
  NoKeyboard noKeys;
  Screen screen{model};
  Modems modems;
  Recorder recorder{clock, model, snapshots};
  RunPlan plan;
  RunServices services;
  Session session;
  ModemCheck& app = session.check();
  int status = -1;
  double endedAt = 0;
};

// The rows of the screen after the last close of a probe pass on `port` at `baud`.
std::vector<std::string> probeScreen(const WholeRun& run, int port, int passIndex) {
  int seen = 0;
  for (const Snapshot& s : run.snapshots) {
    if (s.event == "close " + std::to_string(port) && seen++ == passIndex) return s.rows;
  }
  return {};
}

// The last non-empty row of a screen.
std::string lastText(const std::vector<std::string>& rows) {
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    if (!row->empty()) return *row;
  }
  return {};
}

std::string dump(const std::vector<std::string>& rows) {
  std::string text;
  for (std::size_t i = 0; i < rows.size(); ++i)
    text += std::to_string(i + 1) + "|" + rows[i] + "\n";
  return text;
}

constexpr double kPause = SettlePause::kTicksPerPause * SettlePause::kTick;

std::vector<Scenario> scenarios() {
  std::vector<Scenario> rows;
  const std::vector<std::string> healthyVerdicts{"Carrier Detect Test Successful !",
                                                 "CARRIERLOST Routine shows NO CARRIER",
                                                 "Modem follows TRUE STATE of DTR"};

  rows.push_back({.name = "no modem anywhere",
                  .keys = {"x", "y"},
                  .finalScreen = {"No MODEM found that responds to HAYES AT commands",
                                  "Press any key to exit program"},
                  .never = {"Choose the port number you wish to test from above list!"},
                  .also = [](const WholeRun& run) {
                    auto opens = run.entries("open");
                    ASSERT_EQ(opens.size(), 16u) << "steps after the no-modem screen never run";
                    // The very first pause returns at once; every later one waits out the one
                    // before; the idle read takes one second to the next hundredth.
                    EXPECT_NEAR(opens[1].at - opens[0].at, kPause + 1.0, 0.011);
                    for (std::size_t i = 2; i < opens.size(); ++i) {
                      EXPECT_NEAR(opens[i].at - opens[i - 1].at, 2 * kPause + 1.0, 0.011) << i;
                    }
                    const Snapshot* table = run.snapshot("key 1");
                    ASSERT_NE(table, nullptr);
                    EXPECT_NEAR(table->at, 31 * kPause + 16 * 1.005 + 0.5, 0.1);
                    EXPECT_FALSE(run.keys.ranOut());
                  }});

  rows.push_back({.name = "a modem only on COM3, at 2400 and 9600",
                  .ports = {std::nullopt, std::nullopt, modem([](ModemProfile& p) {
                              p.answersAt = {2400, 9600};
                            }),
                            std::nullopt},
                  .keys = {"x", "3"},
                  .marks = {"----", "----", "--OO", "----"},
                  .list = {"There is a MODEM on COM 3: responding properly at  9600 Baud"},
                  .opened = std::pair{3, 9600L},
                  .finalScreen = healthyVerdicts});

  rows.push_back({.name = "a modem that echoes and answers OK",
                  .ports = {modem(), std::nullopt, std::nullopt, std::nullopt},
                  .keys = {"x", "1"},
                  .marks = {"OOOO", "----", "----", "----"},
                  .list = {"There is a MODEM on COM 1: responding properly at  9600 Baud"},
                  .opened = std::pair{1, 9600L},
                  .finalScreen = healthyVerdicts,
                  .also = [](const WholeRun& run) {
                    std::vector<std::string> sent;
                    for (const auto& e : run.entries("send")) {
                      if (e.what != "send AT\r") sent.push_back(e.what.substr(5));
                    }
                    EXPECT_EQ(sent, (std::vector<std::string>{"ATQ0E0V1X1\r", "ATA\r", "ATH0\r",
                                                              "AT &F\r", "ATA\r", "ATH0\r"}));
                    const auto& all = run.recorder.transcript.entries();
                    ASSERT_GE(all.size(), 2u);
                    EXPECT_EQ(all[all.size() - 2].what, "dtr 0")
                        << "DTR drops before the port is let go";
                    EXPECT_EQ(all.back().what, "close");
                    // The DTR drop after AT &F is followed by ten seconds of nothing.
                    auto dtr = run.entries("dtr");
                    for (std::size_t i = 1; i < dtr.size(); ++i) {
                      if (dtr[i - 1].what == "dtr 0" && dtr[i].what == "dtr 1" &&
                          dtr[i].port == 1 && dtr[i].at - dtr[i - 1].at > 5) {
                        EXPECT_NEAR(dtr[i].at - dtr[i - 1].at, 10.0, 0.02);
                      }
                    }
                    // The whole two-minute timeline ran: probe, the answer wait of S7, the
                    // 10-second wait.
                    EXPECT_GT(run.endedAt, 70.0);
                    const auto* probe = &run.snapshots.front();
                    EXPECT_EQ(lastText(probe->rows), "Modem Response:  OK") << dump(probe->rows);
                  }});

  rows.push_back(
      {.name = "ERROR answers: the passes fail though a modem is there",
       .ports = {modem([](ModemProfile& p) { p.behaviour = ModemBehaviour::AnswersError; }),
                 std::nullopt, std::nullopt, std::nullopt},
       .keys = {"x", "y"},
       .finalScreen = {"No MODEM found that responds to HAYES AT commands"},
       .also = [](const WholeRun& run) {
         auto rows = probeScreen(run, 1, 0);
         EXPECT_EQ(lastText(rows), "Modem Response:  ERROR") << dump(rows);
       }});

  for (auto [name, behaviour] :
       {std::pair{"RING only: the passes succeed", ModemBehaviour::RingOnly},
        std::pair{"NO CARRIER only: the passes succeed", ModemBehaviour::NoCarrierOnly}}) {
    rows.push_back(
        {.name = name,
         .ports = {std::nullopt, modem([b = behaviour](ModemProfile& p) { p.behaviour = b; }),
                   std::nullopt, std::nullopt},
         .keys = {"x", "0"},
         .marks = {"----", "OOOO", "----", "----"},
         .list = {"There is a MODEM on COM 2: responding properly at  9600 Baud"}});
  }

  rows.push_back({.name = "numeric answers",
                  .ports = {modem([](ModemProfile& p) { p.verbal = false; }), std::nullopt,
                            std::nullopt, std::nullopt},
                  .keys = {"x", "0"},
                  .marks = {"OOOO", "----", "----", "----"},
                  .list = {"There is a MODEM on COM 1: responding properly at  9600 Baud"},
                  .also = [](const WholeRun& run) {
                    auto rows = probeScreen(run, 1, 0);
                    EXPECT_EQ(lastText(rows), "Modem Response:  0") << dump(rows);
                  }});

  for (auto [name, delivery, shown] :
       {std::tuple{"a reply arriving a byte at a time", Delivery::OneAtATime,
                   "Modem Response:  OK"},
        std::tuple{"a reply arriving all at once", Delivery::WholeReply, "Modem Response:   OK"}}) {
    rows.push_back({.name = name,
                    .ports = {modem([d = delivery](ModemProfile& p) {
                                p.delivery = d;
                                p.echo = false;
                              }),
                              std::nullopt, std::nullopt, std::nullopt},
                    .keys = {"x", "0"},
                    .marks = {"OOOO", "----", "----", "----"},
                    .also = [s = std::string(shown)](const WholeRun& run) {
                      auto rows = probeScreen(run, 1, 0);
                      ASSERT_GE(rows.size(), 24u);
                      EXPECT_EQ(lastText(rows), s) << dump(rows);
                    }});
  }

  rows.push_back(
      {.name = "the carrier test never sees NO CARRIER",
       .ports = {modem([](ModemProfile& p) { p.carrierWaitSeconds = 255; }), std::nullopt,
                 std::nullopt, std::nullopt},
       .keys = {"x", "1"},
       .marks = {"OOOO", "----", "----", "----"},
       .opened = std::pair{1, 9600L},
       .finalScreen = {"Carrier Detect Test FAILED !!!!!", "CARRIERLOST Routine shows NO CARRIER"},
       .also = [](const WholeRun& run) {
         auto sent = run.entries("send");
         double ata = 0, hangUp = 0;
         for (const auto& e : sent) {
           if (e.what == "send ATA\r" && ata == 0) ata = e.at;
           if (e.what == "send ATH0\r" && hangUp == 0) hangUp = e.at;
         }
         EXPECT_GE(hangUp - ata, 60.0) << "the 60-second loop runs out";
         EXPECT_LT(hangUp - ata, 63.0);
       }});

  rows.push_back(
      {.name = "ERROR to the result settings: no verdict, the DTR test follows below the heading",
       .ports = {modem([](ModemProfile& p) {
                   p.echo = false;
                   p.unsupported = {"X"};
                 }),
                 std::nullopt, std::nullopt, std::nullopt},
       .keys = {"x", "1"},
       .marks = {"OOOO", "----", "----", "----"},
       .opened = std::pair{1, 9600L},
       .never = {"Carrier Detect Test Successful !", "Carrier Detect Test FAILED !!!!!",
                 "CARRIERLOST Routine shows NO CARRIER"},
       .also = [](const WholeRun& run) {
         auto sent = run.entries("send ATA");
         ASSERT_EQ(sent.size(), 1u) << "only the DTR test answers";
         const auto final = screenRows(run.model);
         EXPECT_EQ(final[2], "Testing Carrier Detect") << dump(final);
         // The pause before the read lets the whole reply arrive: CR LF ERROR CR LF at once.
         EXPECT_EQ(final[5], "Modem Response:   ERROR") << dump(final);
         EXPECT_EQ(final[10], "Testing Data Terminal Ready") << dump(final);
       }});

  rows.push_back({.name = "the carrier line forced on",
                  .ports = {modem([](ModemProfile& p) { p.carrierForcedOn = true; }), std::nullopt,
                            std::nullopt, std::nullopt},
                  .keys = {"x", "1"},
                  .marks = {"OOOO", "----", "----", "----"},
                  .opened = std::pair{1, 9600L},
                  .finalScreen = {"Carrier Detect Test Successful !",
                                  "CARRIERLOST Routine shows CARRIER PRESENT",
                                  "Modem follows TRUE STATE of DTR"}});

  for (auto [name, reaction] :
       {std::pair{"a modem that ignores DTR", DtrReaction::Ignored},
        std::pair{"a modem that says NO CARRIER when DTR drops", DtrReaction::NoCarrier}}) {
    rows.push_back({.name = name,
                    .ports = {modem([r = reaction](ModemProfile& p) { p.dtrReaction = r; }),
                              std::nullopt, std::nullopt, std::nullopt},
                    .keys = {"x", "1"},
                    .marks = {"OOOO", "----", "----", "----"},
                    .opened = std::pair{1, 9600L},
                    .finalScreen = {"Carrier Detect Test Successful !",
                                    "Modem may not follow TRUE STATE of DTR"}});
  }

  for (auto [name, key] :
       {std::pair{"port key 0", std::string("0")}, std::pair{"port key A", std::string("A")},
        std::pair{"port key -", std::string("-")},
        std::pair{"port key Escape", std::string("\x1b")},
        std::pair{"port key Enter", std::string("\r")}, std::pair{"port key F1", kF1},
        std::pair{"port key Ctrl+C", std::string("\x03")},
        std::pair{"port key Ctrl+Break", kCtrlBreak}}) {
    rows.push_back({.name = name,
                    .ports = {modem(), std::nullopt, std::nullopt, std::nullopt},
                    .keys = {"x", key},
                    .marks = {"OOOO", "----", "----", "----"},
                    .list = {"There is a MODEM on COM 1: responding properly at  9600 Baud"},
                    .finalScreen = {"Choose the port number you wish to test from above list!"},
                    .never = {"Testing Carrier Detect"}});
  }

  rows.push_back({.name = "key 3 with only COM1 answering: COM3 opens with speed 0",
                  .ports = {modem(), std::nullopt, std::nullopt, std::nullopt},
                  .keys = {"x", "3"},
                  .marks = {"OOOO", "----", "----", "----"},
                  .list = {"There is a MODEM on COM 1: responding properly at  9600 Baud"},
                  .opened = std::pair{3, 0L},
                  .finalScreen = {"Carrier Detect Test FAILED !!!!!",
                                  "CARRIERLOST Routine shows CARRIER PRESENT",
                                  "Modem may not follow TRUE STATE of DTR"}});

  rows.push_back({.name = "a key typed before the table is drawn",
                  .ports = {modem(), std::nullopt, std::nullopt, std::nullopt},
                  .keys = {"0"},
                  .typedAhead = std::pair{1.0, std::string("x")},
                  .marks = {"OOOO", "----", "----", "----"},
                  .also = [](const WholeRun& run) {
                    const Snapshot* table = run.snapshot("key 1");
                    ASSERT_NE(table, nullptr);
                    EXPECT_EQ(table->at, run.entries("close").back().at)
                        << "the table's wait is satisfied at once";
                  }});

  rows.push_back({.name = "a whole run across midnight",
                  .ports = {modem(), std::nullopt, std::nullopt, std::nullopt},
                  .keys = {"x", "1"},
                  .marks = {"OOOO", "----", "----", "----"},
                  .opened = std::pair{1, 9600L},
                  .finalScreen = healthyVerdicts,
                  .startOfDay = kHalfSecondBeforeMidnight - 30.0});
  return rows;
}

TEST(Scenario, WholeRunsOnVirtualTime) {
  for (const Scenario& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    WholeRun run(scenario);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.keys.keysLeft(), 0u) << "every key typed was taken";

    // The table, as it stood while waiting for the first key.
    const Snapshot* table = run.snapshot("key 1");
    ASSERT_NE(table, nullptr) << screenDump(run.model);
    const auto& rows = table->rows;
    EXPECT_EQ(rows[3].substr(14), "An Ok marks a useable PORT/MODEM at a given BAUD");
    EXPECT_EQ(rows[7], "              300 BAUD       1200 BAUD      2400 BAUD      9600 BAUD");
    EXPECT_EQ(rows[19], "                             Press Any Key to Continue");
    for (ComPort port : allComPorts()) {
      const std::string& row = rows[static_cast<std::size_t>(2 * port.number() + 8)];
      EXPECT_EQ(row.substr(4, 5), portName(port) + ":");
      for (int b = 1; b <= 4; ++b) {
        std::string cell =
            (row + std::string(80, ' ')).substr(static_cast<std::size_t>(15 * b + 2), 2);
        bool marked = scenario.marks[port][b - 1] == 'O';
        EXPECT_EQ(cell, marked ? "Ok" : "  ") << portName(port) << " column " << b << "\n"
                                              << dump(rows);
      }
    }

    // The list of modems, as it stood while waiting for the port key.
    if (const Snapshot* choice = run.snapshot("key 2");
        choice != nullptr && !scenario.list.empty()) {
      std::vector<std::string> listed;
      for (const std::string& row : choice->rows) {
        if (row.starts_with("There is a MODEM")) listed.push_back(row);
      }
      EXPECT_EQ(listed, scenario.list) << dump(choice->rows);
    }

    // What was opened after the sixteen probe passes.
    auto opens = run.entries("open");
    ASSERT_GE(opens.size(), 16u);
    if (scenario.opened) {
      ASSERT_EQ(opens.size(), 17u);
      EXPECT_EQ(opens[16].port, scenario.opened->first);
      EXPECT_TRUE(opens[16].what.starts_with("open " + std::to_string(scenario.opened->second)))
          << opens[16].what;
    } else {
      EXPECT_EQ(opens.size(), 16u) << "no port opened after the probe";
    }

    const auto final = screenRows(run.model);
    std::size_t from = 0;
    for (const std::string& expected : scenario.finalScreen) {
      auto found = std::find(final.begin() + static_cast<long>(from), final.end(), expected);
      EXPECT_NE(found, final.end()) << '"' << expected << "\" in order\n" << dump(final);
      if (found != final.end()) from = static_cast<std::size_t>(found - final.begin());
    }
    for (const std::string& absent : scenario.never) {
      for (const Snapshot& s : run.snapshots) {
        EXPECT_EQ(std::find(s.rows.begin(), s.rows.end(), absent), s.rows.end())
            << '"' << absent << "\" at " << s.event;
      }
      EXPECT_EQ(std::find(final.begin(), final.end(), absent), final.end()) << absent;
    }
    if (scenario.also) scenario.also(run);
  }
}

// Modem behaviours an unattended run must judge as the interactive run does: each with its
// modems and the keys that choose the port to test (given unattended as --port).
struct Behaviour {
  std::string name;
  Profiles ports;
  std::vector<std::string> keys{"x", "1"};
  // The documented departure: a port that did not open, which the interactive run lists as a
  // modem from the bytes the port before it left.
  std::optional<int> listedThoughUnopened{};
};

ModemProfile adjusted(std::function<void(ModemProfile&)> adjust) {
  return modem(std::move(adjust));
}

std::vector<Behaviour> behaviours() {
  const std::optional<ModemProfile> none;
  auto onCom1 = [&](std::function<void(ModemProfile&)> adjust = {}) {
    return Profiles{adjusted(std::move(adjust)), none, none, none};
  };
  ModemProfile absent;
  absent.present = false;
  return {
      {"a good modem", onCom1()},
      {"no modem anywhere", {none, none, none, none}, {"x", "y"}},
      {"a modem only on COM3, at 2400 and 9600",
       {none, none, adjusted([](ModemProfile& p) {
          p.answersAt = {2400, 9600};
        }),
        none},
       {"x", "3"}},
      {"answers only at 1200", onCom1([](ModemProfile& p) { p.answersAt = {1200}; })},
      {"ERROR at 9600 only", onCom1([](ModemProfile& p) { p.errorAt = {9600}; })},
      {"numeric replies", onCom1([](ModemProfile& p) { p.verbal = false; })},
      {"echo off", onCom1([](ModemProfile& p) { p.echo = false; })},
      {"0.2 s a byte", onCom1([](ModemProfile& p) {
         p.delivery = Delivery::OneAtATime;
         p.oneAtATimeGap = 0.2;
       })},
      {"an OK 1.2 s after AT", onCom1([](ModemProfile& p) { p.processingDelay = 1.2; })},
      {"NO CARRIER 62 s after ATA", onCom1([](ModemProfile& p) { p.carrierWaitSeconds = 62; })},
      {"never NO CARRIER", onCom1([](ModemProfile& p) { p.givesUpAnswering = false; })},
      {"ERROR to the result settings", onCom1([](ModemProfile& p) { p.unsupported = {"X"}; })},
      {"a modem that ignores DTR",
       onCom1([](ModemProfile& p) { p.dtrReaction = DtrReaction::Ignored; })},
      {"two modems, the second tested", {modem(), none, modem(), none}, {"x", "3"}},
      {"two modems around a port that cannot be opened", {modem(), absent, modem(), none}},
      // Each of these leaves its last pass's answer to the pass after (it read the result that
      // came late in the pass before): the interactive run then finds COM2 answering at 300.
      {"RING every 1.7 s", onCom1([](ModemProfile& p) { p.ringEvery = 1.7; }), {"x", "1"}, 2},
      {"OK then RING 0.35 s later",
       onCom1([](ModemProfile& p) { p.afterOk = AfterOk::Ring; }),
       {"x", "1"},
       2},
      {"OK then ERROR 0.35 s later",
       onCom1([](ModemProfile& p) { p.afterOk = AfterOk::Error; }),
       {"x", "1"},
       2},
  };
}

bool opens(const Profiles& ports, int port) {
  const auto& profile = ports[*ComPort::fromNumber(port)];
  return profile && profile->present;
}

// What a run found: the speeds each port answered at and its fastest, the port tested, each
// test's verdict and the screen's verdict lines (and, with `responses`, the responses it showed).
// The ports that did not open are left out: an unattended run never lists them, where the
// interactive run may.
std::vector<std::string> verdicts(const WholeRun& run, const Profiles& ports, bool responses) {
  std::vector<std::string> found{"chosen " + std::to_string(run.app.ChosenPort)};
  for (int p = 1; p <= 4; ++p) {
    if (!opens(ports, p)) continue;
    std::string row = "COM" + std::to_string(p);
    for (int b = 1; b <= 4; ++b)
      row +=
          run.app.OkTable[static_cast<std::size_t>(p)][static_cast<std::size_t>(b)] ? " O" : " -";
    found.push_back(row + " best " + std::to_string(run.app.BestBaud[static_cast<std::size_t>(p)]));
  }
  const CheckRecord& record = run.app.Record;
  if (record.carrierTest) {
    found.push_back("carrier " + std::to_string(record.carrierTest->responseCode) +
                    (record.carrierTest->stoppedByError ? " stopped" : "") +
                    (record.carrierTest->successful ? " passed" : " failed") +
                    (record.carrierTest->carrierLost == true ? " no carrier" : ""));
  }
  if (record.dtrTest) {
    found.push_back("dtr " + std::to_string(record.dtrTest->responseCode) +
                    (record.dtrTest->followsDtr ? " passed" : " failed"));
  }
  for (const std::string& row : screenRows(run.model)) {
    if (row.find("Test") != std::string::npos || row.starts_with("CARRIERLOST") ||
        (row.starts_with("Modem ") && (responses || !row.starts_with("Modem Response"))) ||
        row.starts_with("No MODEM"))
      found.push_back(row);
  }
  return found;
}

double probeSeconds(const WholeRun& run) {
  return run.app.Record.probeEnded.value_or(-1) - run.app.Record.probeStarted.value_or(0);
}

using Steps = std::vector<std::pair<double, std::string>>;

// Each probe pass on `port`: its steps, timed from the pass's open.
std::vector<Steps> passesOn(const WholeRun& run, int port) {
  std::vector<Steps> passes;
  int opensSeen = 0;
  for (const auto& e : run.recorder.transcript.entries()) {
    if (e.what.starts_with("open")) ++opensSeen;
    if (opensSeen > 16) break;
    if (e.port != port) continue;
    if (e.what.starts_with("open")) passes.emplace_back();
    if (!passes.empty()) passes.back().emplace_back(e.at, e.what);
  }
  for (Steps& pass : passes) {
    const double opened = pass.front().first;
    for (auto& step : pass) step.first -= opened;
  }
  return passes;
}

// From the open of the port to test on: the steps, timed from that open.
Steps fromTheTests(const WholeRun& run) {
  Steps steps;
  int opensSeen = 0;
  for (const auto& e : run.recorder.transcript.entries()) {
    if (e.what.starts_with("open")) ++opensSeen;
    if (opensSeen >= 17) steps.emplace_back(e.at, std::to_string(e.port) + " " + e.what);
  }
  const double opened = steps.empty() ? 0.0 : steps.front().first;
  for (auto& step : steps) step.first -= opened;
  return steps;
}

// Steps agree when they are the same at the same moments, to the hundredth the deadlines are
// counted in.
void expectSameSteps(const Steps& unattended, const Steps& keyed) {
  ASSERT_EQ(unattended.size(), keyed.size());
  for (std::size_t i = 0; i < keyed.size(); ++i) {
    EXPECT_EQ(unattended[i].second, keyed[i].second) << i;
    EXPECT_NEAR(unattended[i].first, keyed[i].first, 0.011) << keyed[i].second;
  }
}

// An unattended run skips only the passes of ports that did not open; everything on a port that
// opened keeps the interactive pace (a person who answers each prompt at once), so every modem
// behaviour comes to the same verdicts both ways, the commands reach the modem at the same
// moments, and nothing a port leaves behind makes a port that did not open a modem.
TEST(Scenario, TheUnattendedPaceKeepsEveryVerdict) {
  for (const Behaviour& behaviour : behaviours()) {
    SCOPED_TRACE(behaviour.name);
    const Scenario scenario{.ports = behaviour.ports, .keys = behaviour.keys};
    WholeRun keyed(scenario, Drive::keyedAtOnce);
    WholeRun unattended(scenario, Drive::unattended);
    // A line that rings on its own clock meets the tests at another moment of its rings, as the
    // interactive probe of the empty ports took longer: the verdicts agree, not every response.
    const bool ownClock = scenario.ports[ComPort{1}] && scenario.ports[ComPort{1}]->ringEvery > 0;
    EXPECT_EQ(verdicts(unattended, scenario.ports, !ownClock),
              verdicts(keyed, scenario.ports, !ownClock));
    EXPECT_EQ(keyed.entries("send AT\r").size(), 16u);
    for (int port = 1; port <= 4; ++port) {
      SCOPED_TRACE("COM" + std::to_string(port));
      const auto passes = passesOn(unattended, port);
      ASSERT_EQ(passes.size(), 4u);
      if (!opens(scenario.ports, port)) {
        // A port that did not open: its four passes take no time, and it is never a modem.
        for (const Steps& pass : passes) EXPECT_EQ(pass.back().first, 0.0);
        for (int b = 1; b <= 4; ++b)
          EXPECT_EQ(
              unattended.app.OkTable[static_cast<std::size_t>(port)][static_cast<std::size_t>(b)],
              0);
        const bool listed = keyed.app.BestBaud[static_cast<std::size_t>(port)] != 0;
        EXPECT_EQ(listed, behaviour.listedThoughUnopened == port)
            << "the interactive run lists it from what the port before left";
        continue;
      }
      const auto keyedPasses = passesOn(keyed, port);
      for (std::size_t i = 0; i < passes.size(); ++i) expectSameSteps(passes[i], keyedPasses[i]);
    }
    if (!ownClock) expectSameSteps(fromTheTests(unattended), fromTheTests(keyed));
  }
  // A good modem on COM1, the other ports empty: the probe takes the four passes of COM1 at the
  // interactive pace (eleven pauses, the very first returns at once), the empty ports nothing.
  Scenario good{.ports = {modem(), std::nullopt, std::nullopt, std::nullopt}, .keys = {"x", "1"}};
  WholeRun keyed(good, Drive::keyedAtOnce);
  WholeRun unattended(good, Drive::unattended);
  EXPECT_GT(probeSeconds(keyed), 40.0);
  EXPECT_NEAR(probeSeconds(unattended), 11 * kPause, 0.01);
}

// A run whose time of day jumps, both ways, during the first probe read and during the 60-second
// wait for NO CARRIER keeps every moment of the run that does not jump: each read still idles one
// second, and the wait still gives up after sixty.
TEST(Scenario, JumpsOfTheTimeOfDayChangeNoWait) {
  Scenario plain{.ports = {modem([](ModemProfile& p) { p.carrierWaitSeconds = 255; }), std::nullopt,
                           std::nullopt, std::nullopt},
                 .keys = {"x", "1"}};
  WholeRun reference(plain);
  double ata = reference.entries("send ATA").at(0).at;
  double firstRead = reference.entries("send AT\r").at(0).at;
  auto timeline = [](const WholeRun& run) {
    std::vector<std::string> moments;
    for (const auto& e : run.recorder.transcript.entries()) {
      moments.push_back(std::to_string(e.port) + " " + e.what + " at " + std::to_string(e.at));
    }
    return moments;
  };
  for (double hour : {3600.0, -3600.0}) {
    SCOPED_TRACE(hour > 0 ? "forward, then back" : "back, then forward");
    Scenario stepped = plain;
    stepped.wallClockSteps = {{firstRead + 0.5, hour}, {ata + 20.0, -hour}, {ata + 40.0, hour}};
    WholeRun run(stepped);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(timeline(run), timeline(reference));
    EXPECT_DOUBLE_EQ(run.endedAt, reference.endedAt);
  }
}

}  // namespace
}  // namespace modemcheck
