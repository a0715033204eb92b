/*
 * Runs a simulated modem through ATA and checks what ends an answer when no carrier comes: the S7
 * wait running out, a character from the computer, or DTR dropping. The tests open the modem
 * through a rig, send command lines, let virtual time pass and compare the text that arrived with
 * the modem's own state. Setup commands have to come before ATA, because a character sent during
 * the answer aborts it. The last tests cover DTR outside an answer and the carrier detect signal.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "modem_rig.h"
#include "simulated/hayes_modem.h"

namespace modemcheck {
namespace {

using testing::Arrival;
using testing::ModemRig;

// In word form a result has CR LF on both sides; after ATV0 it shrinks to a digit and a CR, as in
// "3\r".
const std::string kOk = "\r\nOK\r\n";
const std::string kNoCarrier = "\r\nNO CARRIER\r\n";

// A modem at 2400 baud with echo off, about to be told to answer.
class AnsweringModem : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(rig.openAt(2400));
    // Echo is still on while ATE0 itself is sent, so the command comes back ahead of its OK. From
    // here on the replies hold results only.
    ASSERT_EQ(rig.exchange("ATE0\r"), "ATE0\r" + kOk);
  }

  // Sends ATA and lets `seconds` pass; returns what arrived meanwhile.
  std::string answerFor(double seconds) {
    rig.send("ATA\r");
    return rig.collectFor(seconds);
  }

  ModemRig rig;
};

// waitSeconds must match the S7 value that setup leaves behind; a plain AT leaves the default, 50
// seconds.
struct CarrierWaitCase {
  std::string setup;
  double waitSeconds;
};

void PrintTo(const CarrierWaitCase& c, std::ostream* os) {
  *os << "S7 " << c.waitSeconds;
}

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one from AnsweringModem.
class ModemCarrierWaitTest : public AnsweringModem,
                             public ::testing::WithParamInterface<CarrierWaitCase> {};

TEST_P(ModemCarrierWaitTest, GivesUpWithNoCarrierWhenS7IsOver) {
  ASSERT_EQ(rig.exchange(GetParam().setup), kOk);
  const double sent = rig.clock.now;
  // Four characters of ten bits at 2400 baud take about 16.7 ms, and S7 counts from their end, not
  // from the moment of sending.
  const double heard = sent + 4 * (10.0 / 2400);  // "ATA\r" has crossed the line

  // Stops a millisecond short of the wait, so the modem must still be silent, off hook and
  // answering.
  EXPECT_EQ(answerFor(GetParam().waitSeconds - 0.001), "");
  EXPECT_TRUE(rig.modem.answering());
  EXPECT_TRUE(rig.modem.offHook());
  EXPECT_FALSE(rig.modem.carrierDetect());
  EXPECT_NEAR(rig.modem.nextEventTime(), heard + GetParam().waitSeconds, 1e-9);

  const std::vector<Arrival> got = rig.arrivals();
  ASSERT_FALSE(got.empty());
  std::string text;
  for (const Arrival& arrival : got) text.push_back(arrival.byte);
  EXPECT_EQ(text, kNoCarrier);
  // The first byte is complete 5 ms plus one character time, about 4.2 ms, after the modem gives
  // up: with S7=5 that is 5.0092 s after it heard the command.
  EXPECT_NEAR(got.front().at, heard + GetParam().waitSeconds + 0.005 + 10.0 / 2400, 1e-9);
  EXPECT_FALSE(rig.modem.answering());
  EXPECT_FALSE(rig.modem.offHook());
  EXPECT_FALSE(rig.modem.carrierDetect());
  EXPECT_EQ(rig.exchange("AT\r"), kOk);
}

INSTANTIATE_TEST_SUITE_P(Waits, ModemCarrierWaitTest,
                         ::testing::Values(CarrierWaitCase{"AT\r", 50.0},
                                           CarrierWaitCase{"ATS7=5\r", 5.0},
                                           CarrierWaitCase{"ATS7=255\r", 255.0}));

// A faulty modem that never gives up an answer: S7 goes unheeded, as set or as it came, while
// a character still ends the answer as on any modem.
TEST(ModemNeverGivingUp, AnswersOnPastS7UntilACharacterEndsIt) {
  ModemProfile profile;
  profile.givesUpAnswering = false;
  ModemRig rig(profile);
  ASSERT_TRUE(rig.openAt(2400));
  ASSERT_EQ(rig.exchange("ATE0S7=5\r"), "ATE0S7=5\r" + kOk);
  rig.send("ATA\r");
  // 300 seconds is longer than the 5 set here and also than 255, the longest wait among the cases
  // above.
  EXPECT_EQ(rig.collectFor(300.0), "");
  EXPECT_TRUE(rig.modem.answering());
  EXPECT_TRUE(rig.modem.offHook());
  rig.send("\r");
  EXPECT_EQ(rig.collectFor(1.0), kNoCarrier);
  EXPECT_FALSE(rig.modem.answering());
}

TEST_F(AnsweringModem, NumericModeReportsNoCarrierAsThree) {
  rig.exchange("ATV0\r");
  rig.send("ATA\r");
  // The wait is the default 50 seconds, so the collecting has to run on past it for the digit to
  // arrive.
  EXPECT_EQ(rig.collect(), "3\r");
}

TEST_F(AnsweringModem, AnyCharacterAbortsTheAnswerAndIsSwallowed) {
  EXPECT_EQ(answerFor(2.0), "");
  EXPECT_EQ(rig.exchange("x"), kNoCarrier);
  // Two seconds went by before the character, so a clock below 3 shows that the character ended
  // the answer and not the 50 second wait. Had the x been kept, the next command would have read
  // "xAT".
  EXPECT_LT(rig.clock.now, 3.0);
  EXPECT_FALSE(rig.modem.answering());
  EXPECT_EQ(rig.exchange("AT\r"), kOk);
}

TEST_F(AnsweringModem, ResultCodesOffLeaveTheCarrierWaitSilent) {
  rig.exchange("ATQ1S7=3\r");
  rig.send("ATA\r");
  EXPECT_EQ(rig.collect(), "");
  // Silence alone would also fit a modem that is still waiting; this shows that the answer is
  // over.
  EXPECT_FALSE(rig.modem.answering());
}

// --- DTR -------------------------------------------------------------------------------------

struct DtrCase {
  std::string name;
  DtrReaction reaction;
  std::string setup;
  std::string afterDrop;  // what the modem says within a second of DTR dropping
  // Expected of both answering() and offHook(): an answer that DTR ends also hangs up.
  bool stillAnswering;
};

void PrintTo(const DtrCase& c, std::ostream* os) {
  *os << c.name;
}

class ModemDtrTest : public ::testing::TestWithParam<DtrCase> {};

TEST_P(ModemDtrTest, DroppingDtrWhileAnsweringDoesWhatTheSettingSays) {
  ModemProfile profile;
  profile.dtrReaction = GetParam().reaction;
  ModemRig rig(profile);
  ASSERT_TRUE(rig.openAt(1200));
  // The reply is not compared, because the rows differ in their result form.
  rig.exchange(GetParam().setup);
  rig.send("ATA\r");
  // One second is far inside the default S7 wait, so whatever ends the answer below is the DTR
  // drop.
  ASSERT_EQ(rig.collectFor(1.0), "");
  ASSERT_TRUE(rig.modem.answering());

  rig.modem.setOutputLines({.dtr = false, .rts = true});
  EXPECT_EQ(rig.collectFor(1.0), GetParam().afterDrop);
  EXPECT_EQ(rig.modem.answering(), GetParam().stillAnswering);
  EXPECT_EQ(rig.modem.offHook(), GetParam().stillAnswering);
}

// In the D3 row V0 selects numeric results, so an OK in words shows that the reset restored the
// word form before the modem spoke. IgnoredByTheModem sets &D2 explicitly to show that the profile
// overrules the setting.
INSTANTIATE_TEST_SUITE_P(
    Settings, ModemDtrTest,
    ::testing::Values(
        DtrCase{"HangsUpByDefault", DtrReaction::FollowsSetting, "ATE0\r", kOk, false},
        DtrCase{"BackToCommandsWithD1", DtrReaction::FollowsSetting, "ATE0&D1\r", kOk, false},
        DtrCase{"ResetsWithD3", DtrReaction::FollowsSetting, "ATE0V0&D3\r", kOk, false},
        DtrCase{"IgnoredWithD0", DtrReaction::FollowsSetting, "ATE0&D0\r", "", true},
        DtrCase{"IgnoredByTheModem", DtrReaction::Ignored, "ATE0&D2\r", "", true},
        DtrCase{"ReportsNoCarrier", DtrReaction::NoCarrier, "ATE0\r", kNoCarrier, false}),
    [](const auto& info) { return info.param.name; });

TEST(ModemDtr, DropInCommandStateHangsUpWithoutAWord) {
  ModemRig rig;
  ASSERT_TRUE(rig.openAt(9600));
  // H1 takes the line off hook without answering, so there is something to hang up although no
  // command is in progress. In that state the drop brings no OK, unlike during an answer.
  rig.exchange("ATE0H1\r");
  ASSERT_TRUE(rig.modem.offHook());
  rig.modem.setOutputLines({.dtr = false, .rts = true});
  EXPECT_EQ(rig.collectFor(1.0), "");
  EXPECT_FALSE(rig.modem.offHook());
}

TEST(ModemDtr, LinesAreRecordedAndCloseLeavesThemAsSet) {
  ModemRig rig;
  EXPECT_FALSE(rig.modem.lines().dtr);
  ASSERT_TRUE(rig.openAt(2400));
  EXPECT_TRUE(rig.modem.lines().dtr);
  EXPECT_TRUE(rig.modem.lines().rts);
  // Only DTR is dropped, which leaves the two lines different; a close that lowered or raised both
  // would show.
  rig.modem.setOutputLines({.dtr = false, .rts = true});
  rig.modem.close();
  EXPECT_FALSE(rig.modem.lines().dtr);
  EXPECT_TRUE(rig.modem.lines().rts);
  EXPECT_FALSE(rig.modem.outputLines().dtr);
}

// --- Carrier detect --------------------------------------------------------------------------

struct CarrierDetectCase {
  std::string name;
  bool forcedOn;
  std::string setup;
  bool detected;
};

void PrintTo(const CarrierDetectCase& c, std::ostream* os) {
  *os << c.name;
}

class ModemCarrierDetectTest : public ::testing::TestWithParam<CarrierDetectCase> {};

TEST_P(ModemCarrierDetectTest, DcdIsActiveOnlyWhenNotFollowingTheMissingCarrier) {
  ModemProfile profile;
  profile.carrierForcedOn = GetParam().forcedOn;
  ModemRig rig(profile);
  ASSERT_TRUE(rig.openAt(2400));
  rig.exchange(GetParam().setup);
  // No carrier exists in these tests, so an active signal can come only from &C0 or from a profile
  // that forces it on.
  EXPECT_EQ(rig.modem.carrierDetect(), GetParam().detected);
}

// Commands in a line act from left to right: in "AT&C0&F" the factory reset comes last and undoes
// the &C0 before it.
INSTANTIATE_TEST_SUITE_P(
    Settings, ModemCarrierDetectTest,
    ::testing::Values(CarrierDetectCase{"FollowsCarrierByDefault", false, "AT\r", false},
                      CarrierDetectCase{"ForcedOnByC0", false, "AT&C0\r", true},
                      CarrierDetectCase{"FactoryResetFollowsAgain", false, "AT&C0&F\r", false},
                      CarrierDetectCase{"WiredOnWhateverC1Says", true, "AT&C1\r", true}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace modemcheck
