// The simulated modem dialling: what it hears on each kind of line, with and without the result
// sets that report dial tone and busy, and how a dial ends early.

#include <gtest/gtest.h>

#include <string>

#include "modem_rig.h"
#include "simulated/modem_settings.h"

namespace modemcheck {
namespace {

using modemcheck::testing::ModemRig;

const std::string kOk = "\r\nOK\r\n";
const std::string kError = "\r\nERROR\r\n";

ModemProfile onLine(TelephoneLine line, bool hearsTones = true) {
  ModemProfile profile;
  profile.echo = false;
  profile.line = line;
  profile.hearsLineTones = hearsTones;
  return profile;
}

// A dial that dials no number and returns to command mode ("ATDT;"), after the given settings:
// the answer, when it comes after the dial went out, and whether the modem then holds the line.
TEST(ModemDial, AnswersADialWithWhatItHearsOnTheLine) {
  struct Case {
    const char* name;
    ModemProfile profile;
    const char* settings;
    std::string answer;
    double after;  // seconds from the dial's carriage return to the answer's first byte
    bool holdsLine;
  };
  const double reply = 0.005 + 10.0 / 9600;  // processing, then the first byte on the line
  const Case cases[] = {
      {"dial tone, heard at once", onLine(TelephoneLine::DialTone), "ATX4S6=3\r", kOk, 1.0 + reply,
       true},
      {"no line: NO DIALTONE when S6 is over", onLine(TelephoneLine::Dead), "ATX4S6=3\r",
       "\r\nNO DIALTONE\r\n", 3.0 + reply, false},
      {"busy", onLine(TelephoneLine::Busy), "ATX4S6=3\r", "\r\nBUSY\r\n", 2.5 + reply, false},
      {"busy to a modem that hears only dial tone", onLine(TelephoneLine::Busy), "ATX2S6=4\r",
       "\r\nNO DIALTONE\r\n", 4.0 + reply, false},
      {"no line, dialled blind after S6", onLine(TelephoneLine::Dead), "ATX1S6=3\r", kOk,
       3.0 + reply, true},
      {"numeric results", onLine(TelephoneLine::Dead), "ATV0X4S6=2\r", "6\r", 2.0 + reply, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModemRig rig(c.profile);
    ASSERT_TRUE(rig.openAt(9600));
    EXPECT_EQ(rig.exchange(c.settings), c.settings[2] == 'V' ? "0\r" : kOk);
    rig.send("ATDT;\r");
    const double dialled = rig.clock.now + 6 * 10.0 / 9600;  // the carriage return is heard
    const auto got = rig.arrivals();
    ASSERT_FALSE(got.empty());
    std::string text;
    for (const auto& arrival : got) text.push_back(arrival.byte);
    EXPECT_EQ(text, c.answer);
    EXPECT_NEAR(got.front().at - dialled, c.after, 1e-6);
    EXPECT_EQ(rig.modem.offHook(), c.holdsLine);
    EXPECT_FALSE(rig.modem.dialling());
    // ATH0 lets the line go, and the modem takes commands again.
    EXPECT_EQ(rig.exchange("ATH0\r"), c.settings[2] == 'V' ? "0\r" : kOk);
    EXPECT_FALSE(rig.modem.offHook());
  }
}

// A modem that cannot hear the line refuses the result sets that would report it.
TEST(ModemDial, AModemThatCannotHearTheLineRefusesX2ToX4) {
  ModemRig rig(onLine(TelephoneLine::DialTone, false));
  ASSERT_TRUE(rig.openAt(9600));
  for (const char* refused : {"ATX2\r", "ATX3\r", "ATX4\r"})
    EXPECT_EQ(rig.exchange(refused), kError);
  EXPECT_EQ(rig.exchange("ATX1\r"), kOk);
  EXPECT_EQ(rig.modem.settings().resultSet, 1);
}

// A dial ends early on a key (NO CARRIER, as a key aborts an answer) or on a DTR drop under &D2
// (OK); either way the modem is back on hook.
TEST(ModemDial, AKeyOrADtrDropEndsTheDialOnHook) {
  struct Case {
    const char* name;
    bool byKey;
    std::string answer;
  };
  for (const Case& c : {Case{"a key", true, "\r\nNO CARRIER\r\n"}, Case{"DTR", false, kOk}}) {
    SCOPED_TRACE(c.name);
    ModemRig rig(onLine(TelephoneLine::Dead));
    ASSERT_TRUE(rig.openAt(9600));
    rig.exchange("ATX4S6=30\r");
    rig.send("ATDT;\r");
    EXPECT_EQ(rig.collectFor(1.0), "");
    EXPECT_TRUE(rig.modem.dialling());
    EXPECT_TRUE(rig.modem.offHook());
    if (c.byKey) {
      rig.send("A");
    } else {
      rig.modem.setOutputLines({.dtr = false, .rts = true});
    }
    EXPECT_EQ(rig.collect(), c.answer);
    EXPECT_FALSE(rig.modem.offHook());
    EXPECT_LT(rig.clock.now, 2.0);
  }
}

}  // namespace
}  // namespace modemcheck
