/*
 * Runs the identification questions alone, on a virtual clock, against either a simulated modem or
 * a scripted line whose bytes arrive at chosen times. The rig brings COM1 to the state the
 * questions start from, and identify() runs them and measures the time they took. The tests then
 * compare the recorded answers, the screen and that time. Together they cover full and refused
 * answers, the bounds on input that is too long or too slow, and stale bytes.
 */
#include <gtest/gtest.h>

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

using modemcheck::testing::rowOf;
using modemcheck::testing::screenDump;
using Result = IdentityAnswer::Result;

// The identification on an open COM1, as it runs after the DTR test: COM1 is a simulated modem
// with `profile`, or else a scripted line whose bytes arrive exactly when a case says.
struct IdentifyRig {
  // The port takes the simulated modem when there is one and the scripted line otherwise; its
  // other three places stay empty.
  explicit IdentifyRig(std::optional<ModemProfile> profile = std::nullopt)
      : modem(profile ? std::make_unique<HayesModem>(clock, *profile) : nullptr),
        port(clock,
             {modem ? static_cast<SerialLine*>(modem.get()) : &line, nullptr, nullptr, nullptr}) {
    app.fillResultTables();
    port.serialOpen(1, 8, 0, 9600, 0);
    port.serialWatchCarrier(0);
    // DTR starts low, so a modem that has it high afterwards shows that identifyModem() raised it.
    port.serialSetDtr(0);
  }
  // The returned record lives inside the rig's app, so use it only while the rig exists.
  const IdentificationRecord& identify() {
    const double started = clock.monotonicNow();
    app.identifyModem();
    took = clock.monotonicNow() - started;
    return *app.Record.identification;
  }

  // Declaration order is construction order: the clock comes first because the others are built on
  // it, and line and modem must precede port, whose initializer picks one of them.
  VirtualClock clock;
  ScriptedKeyboard keys{clock};
  InputClock io{clock, keys};
  ScreenModel model{80, 25};
  Screen screen{model};
  ScriptedLine line{clock};
  std::unique_ptr<HayesModem> modem;
  SerialPort port;
  ModemCheck app{screen, io, port};
  double took = 0;
};

std::vector<Result> resultsOf(const IdentificationRecord& record) {
  std::vector<Result> results;
  for (const IdentityAnswer& answer : record.answers) results.push_back(answer.result);
  return results;
}

TEST(Identify, AsksEveryCommandAndShowsWhatTheModemTells) {
  IdentifyRig rig(demoModemProfile());
  const IdentificationRecord& record = rig.identify();

  // Stops the test on a wrong count, before answers[4] is indexed below.
  ASSERT_EQ(record.answers.size(), std::size(kIdentityCommands));
  EXPECT_EQ(resultsOf(record),
            (std::vector<Result>{Result::ok, Result::ok, Result::error, Result::ok, Result::ok,
                                 Result::error, Result::error, Result::error, Result::ok,
                                 Result::ok, Result::ok, Result::ok}));
  EXPECT_EQ(record.answers[4].lines,
            (std::vector<std::string>{"Hayes-compatible data/fax modem",
                                      "V.32bis V.42bis, fax class 1 and 2"}));
  const ScreenModel& model = rig.model;
  for (const char* row :
       {"Modem Identification", "ATI0         14400 DATA/FAX MODEM", "AT+GMI       modemcheck",
        "AT+GMM       simulated 14400 data/fax modem", "AT+GMR       1.0", "AT+FCLASS=?  0,1,2"}) {
    EXPECT_NE(rowOf(model, row), 0) << row << "\n" << screenDump(model);
  }
  // Commands the modem lacks are left off the screen.
  EXPECT_EQ(screenDump(model).find("ATI2"), std::string::npos) << screenDump(model);
  // The rig lowered DTR before the questions.
  EXPECT_TRUE(rig.modem->outputLines().dtr) << "DTR must be up again to talk to the modem";
  EXPECT_LT(rig.took, 3.0);
}

TEST(Identify, AModemThatLacksEveryCommandSaysSoInOneLine) {
  ModemProfile profile = demoModemProfile();
  profile.behaviour = ModemBehaviour::AnswersError;
  IdentifyRig rig(profile);
  const IdentificationRecord& record = rig.identify();
  EXPECT_EQ(resultsOf(record), std::vector<Result>(std::size(kIdentityCommands), Result::error));
  EXPECT_NE(rowOf(rig.model, "The modem gave no identification"), 0) << screenDump(rig.model);
  // Twelve questions within 3 s leaves under 0.25 s each, so waiting out a silent second on even a
  // quarter of them would break the bound.
  EXPECT_LT(rig.took, 3.0) << "ERROR ends each question at once";
}

// One scripted arrival and what must come of it. firstResults may be shorter than the list of
// answers, since only its own entries are compared, while commandsSent fixes the full count.
struct ArrivalCase {
  const char* name;
  std::string bytes;  // arriving on COM1 from 0.5 s after the start, one every `spacing`
  double spacing;
  std::vector<Result> firstResults;  // of the first commands asked
  std::size_t commandsSent;
  std::vector<std::string> firstLines;  // of ATI0
  double tookAtMost;
};

TEST(Identify, BoundsAndFiltersWhatADeviceSends) {
  const std::string flood(20000, 'A');
  const std::string longLine = std::string(300, 'Z') + "\r\nOK\r\n";
  std::string manyLines;
  for (int i = 0; i < 20; ++i) manyLines += "line " + std::to_string(i) + "\r\n";
  manyLines += "OK\r\n";
  // The trickle's last byte is due at 0.5 + 39 * 0.3 = 12.2 s, and its 0.3 s gaps never make an
  // idle second, so only the read limit can end it. Where the line falls silent after one answer,
  // the later commands get nothing; the time allowed is a second for each command plus 2 s, 14 s
  // for twelve.
  const ArrivalCase cases[] = {
      {"a flood stops the questions at the byte bound", flood, 0.0, {Result::flooded}, 1, {}, 1.5},
      {"a trickle without an idle second stops at the time bound",
       std::string(40, 'B'),
       0.3,
       {Result::flooded},
       1,
       {},
       kIdentityReadLimit + 1.0},
      {"control and 8-bit bytes never reach the screen",
       "ATI0\r\r\n\x1b[2Jevil\x07 name\xff\r\nOK\r\n",
       0.0,
       {Result::ok, Result::noFinal},
       std::size(kIdentityCommands),
       {"[2Jevil name"},
       std::size(kIdentityCommands) * 1.0 + 2.0},
      {"a long line is cut",
       longLine,
       0.0,
       {Result::ok},
       std::size(kIdentityCommands),
       {std::string(kIdentityLineLimit, 'Z')},
       std::size(kIdentityCommands) * 1.0 + 2.0},
      {"a long answer keeps its first lines",
       manyLines,
       0.0,
       {Result::ok},
       std::size(kIdentityCommands),
       {"line 0", "line 1", "line 2", "line 3", "line 4", "line 5", "line 6", "line 7"},
       std::size(kIdentityCommands) * 1.0 + 2.0},
  };
  for (const ArrivalCase& c : cases) {
    IdentifyRig rig;
    // The half second makes the bytes arrive after ATI0 is asked; bytes already waiting at the
    // start would not count as its answer.
    rig.line.arrive(rig.clock.monotonicNow() + 0.5, c.bytes, c.spacing);
    const IdentificationRecord& record = rig.identify();
    // Guards the indexing below, answers[0] included, as each case lists at least one result.
    ASSERT_GE(record.answers.size(), c.firstResults.size()) << c.name;
    for (std::size_t i = 0; i < c.firstResults.size(); ++i)
      EXPECT_EQ(record.answers[i].result, c.firstResults[i]) << c.name << ", answer " << i;
    EXPECT_EQ(record.answers.size(), c.commandsSent) << c.name;
    EXPECT_EQ(record.answers[0].lines, c.firstLines) << c.name;
    EXPECT_LE(rig.took, c.tookAtMost) << c.name;
    for (int row = 1; row <= rig.model.height(); ++row) {
      for (char ch : rig.model.rowText(row)) {
        // Holds whether char is signed or not: 0xFF is either -1, below 32, or 255, above 126.
        EXPECT_TRUE(ch >= 32 && ch < 127) << c.name << ": byte " << int(ch) << " on row " << row;
      }
    }
  }
}

TEST(Identify, BytesLeftFromTheTestsAnswerNoQuestion) {
  // If the waiting OK were taken as the reply to ATI0, that answer would be ok with no lines, and
  // MODEL 9 would fall to a later question.
  IdentifyRig rig;
  // An OK still waiting when the questions start, then the real answer to ATI0.
  rig.line.arrive(rig.clock.monotonicNow(), "\r\nOK\r\n");
  rig.line.arrive(rig.clock.monotonicNow() + 0.5, "\r\nMODEL 9\r\nOK\r\n");
  const IdentificationRecord& record = rig.identify();
  ASSERT_FALSE(record.answers.empty());
  EXPECT_EQ(record.answers[0].result, Result::ok);
  EXPECT_EQ(record.answers[0].lines, std::vector<std::string>{"MODEL 9"});
  // ATI0 must also be the first thing sent, with nothing written ahead of it to clear the line.
  EXPECT_EQ(rig.line.sent().substr(0, 5), "ATI0\r");
}

}  // namespace
}  // namespace modemcheck
