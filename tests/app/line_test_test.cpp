// The line test on its own, on an open COM1 as the DTR test leaves it: the simulated modem with
// each kind of line, and a scripted modem that answers each command as a case says.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/modem_check.h"
#include "clock/virtual_clock.h"
#include "console/model/screen_model.h"
#include "simulated/demo_profile.h"
#include "simulated/hayes_modem.h"
#include "support/screen_text.h"
#include "support/scripted_keyboard.h"
#include "support/scripted_line.h"

namespace modemcheck {
namespace {

using modemcheck::testing::screenDump;
using Verdict = LineTestRecord::Verdict;

// A modem whose answer to each command line is written down beforehand: the bytes, and how long
// after the command's carriage return they come. A command it has no answer for gets nothing.
class AnsweringLine : public ScriptedLine {
 public:
  struct Answer {
    std::string bytes;
    double after = 0.05;
    double spacing = 0.0;
  };
  explicit AnsweringLine(Clock& clock) : ScriptedLine(clock), clock_(clock) {}

  std::map<std::string, Answer> answers;
  std::vector<std::string> commands;  // in the order heard

  std::size_t write(std::span<const std::uint8_t> bytes) override {
    for (std::uint8_t byte : bytes) {
      if (byte != '\r') {
        pending_ += static_cast<char>(byte);
        continue;
      }
      commands.push_back(pending_);
      if (auto found = answers.find(pending_); found != answers.end())
        arrive(clock_.monotonicNow() + found->second.after, found->second.bytes,
               found->second.spacing);
      pending_.clear();
    }
    return ScriptedLine::write(bytes);
  }

 private:
  Clock& clock_;
  std::string pending_;
};

struct LineRig {
  explicit LineRig(std::optional<ModemProfile> profile = std::nullopt)
      : modem(profile ? std::make_unique<HayesModem>(clock, *profile) : nullptr),
        port(clock,
             {modem ? static_cast<SerialLine*>(modem.get()) : &line, nullptr, nullptr, nullptr}) {
    app.fillResultTables();
    app.ChosenPort = 1;
    app.CurrentBaud = 9600;
    port.serialOpen(1, 8, 0, 9600, 0);
    port.serialWatchCarrier(0);
    port.serialSetDtr(0);  // as the DTR test leaves it
  }
  const LineTestRecord& test() {
    const double started = clock.monotonicNow();
    app.testLine();
    took = clock.monotonicNow() - started;
    return *app.Record.lineTest;
  }
  std::string lastRow() const {
    for (int row = model.height(); row >= 1; --row) {
      std::string text = testing::trimmedRow(model, row);
      if (!text.empty()) return text;
    }
    return {};
  }

  VirtualClock clock;
  ScriptedKeyboard keys{clock};
  InputClock io{clock, keys};
  ScreenModel model{80, 25};
  Screen screen{model};
  AnsweringLine line{clock};
  std::unique_ptr<HayesModem> modem;
  SerialPort port;
  ModemCheck app{screen, io, port};
  double took = 0;
};

ModemProfile withLine(TelephoneLine kind) {
  ModemProfile profile = demoModemProfile();
  profile.line = kind;
  return profile;
}

// The four verdicts from the simulated modem: each one its line on the screen (and that line
// alone), the modem on hook and back at its factory settings afterwards.
TEST(LineTest, TellsEachKindOfLineFromTheSimulatedModem) {
  ModemProfile blind = demoModemProfile();
  blind.hearsLineTones = false;
  struct Case {
    const char* name;
    ModemProfile profile;
    Verdict verdict;
    bool cannotTell;
    const char* answer;
    bool dialled;
    const char* shown;
  };
  const Case cases[] = {
      {"dial tone", withLine(TelephoneLine::DialTone), Verdict::dialTone, false, "OK", true,
       "Telephone Line Test Successful : DIAL TONE"},
      {"no line", withLine(TelephoneLine::Dead), Verdict::noDialTone, false, "NO DIALTONE", true,
       "Telephone Line Test FAILED : NO DIAL TONE !!!!!"},
      {"busy", withLine(TelephoneLine::Busy), Verdict::busy, false, "BUSY", true,
       "Telephone Line Test Successful : BUSY, the line is in use"},
      {"no dial-tone detection", blind, Verdict::notRun, true, "ERROR", false,
       "Telephone Line Test not run : the modem cannot detect dial tone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineRig rig(c.profile);
    const LineTestRecord& record = rig.test();
    EXPECT_EQ(record.verdict, c.verdict);
    EXPECT_EQ(record.cannotTell, c.cannotTell);
    EXPECT_EQ(record.answer, c.answer);
    EXPECT_EQ(record.dialled, c.dialled);
    EXPECT_EQ(record.command, c.dialled ? "ATDT;" : "ATX4");
    EXPECT_EQ(rig.lastRow(), c.shown) << screenDump(rig.model);
    EXPECT_EQ(screenDump(rig.model).find("Modem Response"), std::string::npos)
        << "the line test shows its verdict alone\n"
        << screenDump(rig.model);
    EXPECT_FALSE(rig.modem->offHook()) << "the modem is left on hook";
    EXPECT_FALSE(rig.app.LineOffHook);
    EXPECT_EQ(rig.modem->settings().resultSet, 4) << "the factory settings are back";
    EXPECT_EQ(rig.modem->settings().registers[ModemSettings::kDialToneWait], 2);
    EXPECT_TRUE(rig.modem->lines().dtr) << "DTR went up again for the test";
    EXPECT_LT(rig.took, 12.0);
  }
}

// What goes to the modem, in order: echo off, the result set, the dial-tone wait, the dial, the
// hang-up and the factory settings; no dial and no hang-up where a setting was refused.
TEST(LineTest, SendsItsCommandsInOrderAndDialsOnlyOnceTheSettingsAreTaken) {
  struct Case {
    const char* name;
    std::map<std::string, AnsweringLine::Answer> answers;
    std::vector<std::string> commands;
    Verdict verdict;
    std::string shown;
  };
  const std::string ok = "\r\nOK\r\n";
  const std::string error = "\r\nERROR\r\n";
  const std::string setWait = "ATS6=" + std::to_string(kLineDialToneWait);
  const std::vector<std::string> all = {"ATE0", "ATX4", setWait, "ATDT;", "ATH0", "AT &F"};
  const Case cases[] = {
      {"dial tone, a second and a half after the dial",
       {{"ATE0", {ok}}, {"ATX4", {ok}}, {setWait, {ok}}, {"ATDT;", {ok, 1.5}}},
       all,
       Verdict::dialTone,
       "Telephone Line Test Successful : DIAL TONE"},
      {"no dial tone, numeric result codes",
       {{"ATE0", {"0\r"}}, {"ATX4", {"0\r"}}, {setWait, {"0\r"}}, {"ATDT;", {"6\r", 3.0}}},
       all,
       Verdict::noDialTone,
       "Telephone Line Test FAILED : NO DIAL TONE !!!!!"},
      {"busy",
       {{"ATE0", {ok}}, {"ATX4", {ok}}, {setWait, {ok}}, {"ATDT;", {"\r\nBUSY\r\n", 2.5}}},
       all,
       Verdict::busy,
       "Telephone Line Test Successful : BUSY, the line is in use"},
      {"ERROR to the result set: the modem cannot tell",
       {{"ATE0", {ok}}, {"ATX4", {error}}},
       {"ATE0", "ATX4", "AT &F"},
       Verdict::notRun,
       "Telephone Line Test not run : the modem cannot detect dial tone"},
      {"ERROR to the dial-tone wait",
       {{"ATE0", {ok}}, {"ATX4", {ok}}, {setWait, {error}}},
       {"ATE0", "ATX4", setWait, "AT &F"},
       Verdict::notRun,
       "Telephone Line Test not run : ERROR to " + setWait},
      {"no answer to the result set",
       {{"ATE0", {ok}}},
       {"ATE0", "ATX4", "AT &F"},
       Verdict::notRun,
       "Telephone Line Test not run : no answer to ATX4"},
      {"ERROR to the dial",
       {{"ATE0", {ok}}, {"ATX4", {ok}}, {setWait, {ok}}, {"ATDT;", {error}}},
       all,
       Verdict::notRun,
       "Telephone Line Test not run : ERROR to ATDT;"},
      {"another result word to the dial",
       {{"ATE0", {ok}}, {"ATX4", {ok}}, {setWait, {ok}}, {"ATDT;", {"\r\nNO CARRIER\r\n", 1.0}}},
       all,
       Verdict::notRun,
       "Telephone Line Test not run : NO CARRIER to ATDT;"},
      {"no answer to the dial within its wait",
       {{"ATE0", {ok}}, {"ATX4", {ok}}, {setWait, {ok}}, {"ATDT;", {ok, 30.0}}},
       all,
       Verdict::notRun,
       "Telephone Line Test not run : no answer to ATDT;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineRig rig;
    rig.line.answers = c.answers;
    const LineTestRecord& record = rig.test();
    EXPECT_EQ(rig.line.commands, c.commands);
    EXPECT_EQ(record.verdict, c.verdict);
    EXPECT_EQ(rig.lastRow(), c.shown) << screenDump(rig.model);
    EXPECT_FALSE(rig.app.LineOffHook) << "hung up by the test itself";
  }
}

// Each answer is read for its own command: the rest of an echo, or a result that comes late,
// is dropped before the next command goes out, so it cannot decide the next answer.
TEST(LineTest, DropsWhatIsLeftOfAnEarlierAnswerBeforeEachCommand) {
  const std::string setWait = "ATS6=" + std::to_string(kLineDialToneWait);
  LineRig rig;
  // The echo of ATE0 comes slowly, as at 300 baud, and holds a digit that reads as OK at once;
  // then a late ERROR. Neither may be taken for the answer to ATX4.
  rig.line.answers = {{"ATE0", {"ATE0\r\r\nOK\r\n\r\nERROR\r\n", 0.01, 0.033}},
                      {"ATX4", {"\r\nOK\r\n"}},
                      {setWait, {"\r\nOK\r\n"}},
                      {"ATDT;", {"\r\nNO DIALTONE\r\n", 3.0}}};
  const LineTestRecord& record = rig.test();
  EXPECT_EQ(record.verdict, Verdict::noDialTone) << rig.lastRow();
  EXPECT_EQ(record.command, "ATDT;");
}

// A device that never stops sending is not waited on for ever before a command.
TEST(LineTest, AChatteringDeviceHoldsEachCommandForABoundedTime) {
  LineRig rig;
  rig.line.arrive(0.0, std::string(4000, '.'), 0.01);  // forty seconds of noise
  const LineTestRecord& record = rig.test();
  EXPECT_EQ(record.verdict, Verdict::notRun);
  // The dial never went out: no answer to ATX4 through the noise.
  EXPECT_EQ(rig.line.commands, (std::vector<std::string>{"ATE0", "ATX4", "AT &F"}));
  EXPECT_LT(rig.took, kLineDtrSettle + 3 * (kLineQuietLimit + kResponseReadLimit) + 1.0);
}

}  // namespace
}  // namespace modemcheck
