/*
 * Drives a simulated modem through a rig whose clock moves only when a test sets it or a wait
 * jumps to a deadline, so arrival times can be compared almost exactly. A test opens the port at a
 * speed, sends bytes, then reads until the modem announces no further event; `exchange` does the
 * last two in one call. The expected strings therefore hold the echo as well as the result.
 * Table-driven suites cover speeds, byte timing, delivery modes, command sessions and line length,
 * and the plain tests at the end cover what survives closing and reopening the port.
 */
#include "simulated/hayes_modem.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "modem_rig.h"

namespace modemcheck {
namespace {

using testing::Arrival;
using testing::ModemRig;

// Three echoed bytes, then a six-byte result: the nine bytes that the delivery cases below count.
const std::string kEchoedOk = "AT\r\r\nOK\r\n";

// --- Speeds ----------------------------------------------------------------------------------

struct SpeedCase {
  std::set<long> answersAt;
  long baud;
  // Empty when the speed is not in `answersAt`: such a modem must not even echo.
  std::string reply;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `SpeedCase`; without it a failing case is shown as raw bytes.
void PrintTo(const SpeedCase& c, std::ostream* os) {
  *os << c.baud << " baud";
}

class ModemSpeedTest : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(ModemSpeedTest, AnswersAtOnlyTheSpeedsItKnows) {
  ModemProfile profile;
  profile.answersAt = GetParam().answersAt;
  ModemRig rig(profile);
  ASSERT_TRUE(rig.openAt(GetParam().baud));
  EXPECT_EQ(rig.exchange("AT\r"), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(Speeds, ModemSpeedTest,
                         ::testing::Values(SpeedCase{{300, 1200, 2400, 9600}, 300, kEchoedOk},
                                           SpeedCase{{300, 1200, 2400, 9600}, 1200, kEchoedOk},
                                           SpeedCase{{300, 1200, 2400, 9600}, 2400, kEchoedOk},
                                           SpeedCase{{300, 1200, 2400, 9600}, 9600, kEchoedOk},
                                           SpeedCase{{2400}, 300, ""}, SpeedCase{{2400}, 9600, ""},
                                           SpeedCase{{2400}, 2400, kEchoedOk}));

// --- Timing of the bytes ---------------------------------------------------------------------

class ModemPacingTest : public ::testing::TestWithParam<long> {};

// Each byte in, each echo and each reply byte takes 10 bit times; the reply starts 5 ms after the
// carriage return is heard or when the echo is out, whichever is later.
TEST_P(ModemPacingTest, EachByteBecomesReadableExactlyWhenItHasCrossedTheLine) {
  const long baud = GetParam();
  const double b = 10.0 / baud;
  ModemRig rig;
  ASSERT_TRUE(rig.openAt(baud));
  rig.send("AT\r");

  // An echo can start only when its byte has been heard in full, so the first comes after two byte
  // times. 'A' is heard at b and its echo is readable at 2b; the carriage return is heard at 3b
  // and its echo ends at 4b.
  std::vector<std::pair<char, double>> expected{{'A', 2 * b}, {'T', 3 * b}, {'\r', 4 * b}};
  const double replyStart = std::max(4 * b, 3 * b + 0.005);
  const std::string reply = "\r\nOK\r\n";
  for (std::size_t j = 0; j < reply.size(); ++j) {
    // A byte is readable when its last bit has crossed, hence j + 1: the first reply byte arrives
    // one byte time after `replyStart`.
    expected.emplace_back(reply[j], replyStart + static_cast<double>(j + 1) * b);
  }

  std::uint8_t byte = 0;
  for (const auto& [c, at] : expected) {
    // One nanosecond either side of the due time pins the arrival down while leaving room for
    // floating-point rounding.
    rig.clock.now = at - 1e-9;
    EXPECT_EQ(rig.modem.read(std::span(&byte, 1)), 0u) << "early at " << at;
    EXPECT_NEAR(rig.modem.nextEventTime(), at, 1e-12);
    rig.clock.now = at + 1e-9;
    // An assertion that stops the test, because a missing byte would shift every later one and
    // bury the first failure under others.
    ASSERT_EQ(rig.modem.read(std::span(&byte, 1)), 1u) << "missing at " << at;
    EXPECT_EQ(static_cast<char>(byte), c);
  }
  EXPECT_EQ(rig.modem.nextEventTime(), kNoDeadline);
}

// The two speeds take different branches of the `max` above. At 300 baud b is 33.3 ms, so the echo
// ends last (133.3 ms against 105 ms); at 9600 b is 1.04 ms, so the 5 ms of processing decides
// (8.1 ms against 4.2 ms).
INSTANTIATE_TEST_SUITE_P(Speeds, ModemPacingTest, ::testing::Values(300L, 9600L));

TEST(ModemEvents, NothingIsAnnouncedWhenNothingIsOnItsWay) {
  ModemRig rig;
  ASSERT_TRUE(rig.openAt(9600));
  EXPECT_EQ(rig.modem.nextEventTime(), kNoDeadline);
  rig.exchange("AT\r");
  EXPECT_EQ(rig.modem.nextEventTime(), kNoDeadline);
}

struct DeliveryCase {
  Delivery delivery;
  std::size_t moments;  // distinct instants at which bytes became readable
  // In seconds; it has no effect when there is just one moment.
  double minimumGap;
};

void PrintTo(const DeliveryCase& c, std::ostream* os) {
  *os << "mode " << static_cast<int>(c.delivery);
}

class ModemDeliveryTest : public ::testing::TestWithParam<DeliveryCase> {};

TEST_P(ModemDeliveryTest, ReplyBytesBecomeReadableAsTheDeliveryModeSays) {
  ModemProfile profile;
  profile.delivery = GetParam().delivery;
  ModemRig rig(profile);
  ASSERT_TRUE(rig.openAt(9600));
  rig.send("AT\r");
  const std::vector<Arrival> got = rig.arrivals();

  std::string text;
  std::vector<double> moments;
  for (const Arrival& arrival : got) {
    text.push_back(arrival.byte);
    // Exact comparison of doubles is sound here: bytes returned by one read are stamped with the
    // same clock value, with no arithmetic in between.
    if (moments.empty() || arrival.at != moments.back()) moments.push_back(arrival.at);
  }
  EXPECT_EQ(text, kEchoedOk);
  EXPECT_EQ(moments.size(), GetParam().moments);
  for (std::size_t i = 1; i < moments.size(); ++i) {
    EXPECT_GE(moments[i] - moments[i - 1], GetParam().minimumGap - 1e-12);
  }
}

// Paced and OneAtATime give each of the nine bytes its own moment, at least one byte time or 20 ms
// apart. WholeReply releases echo and result together, so it has one moment and no gap to check.
INSTANTIATE_TEST_SUITE_P(Modes, ModemDeliveryTest,
                         ::testing::Values(DeliveryCase{Delivery::Paced, 9, 10.0 / 9600},
                                           DeliveryCase{Delivery::OneAtATime, 9, 0.020},
                                           DeliveryCase{Delivery::WholeReply, 1, 0.0}));

TEST(ModemDelivery, WholeReplyKeepsSeparateRepliesApart) {
  ModemProfile profile;
  profile.delivery = Delivery::WholeReply;
  ModemRig rig(profile);
  ASSERT_TRUE(rig.openAt(2400));
  // Both commands go out in one write, so the modem itself has to find the boundary between the
  // answers: 9 bytes for the first and 11 for the second, whose echo is still complete because E0
  // acts only once its line has ended.
  rig.send("AT\rATE0\r");
  const std::vector<Arrival> got = rig.arrivals();
  ASSERT_EQ(got.size(), kEchoedOk.size() + std::string("ATE0\r\r\nOK\r\n").size());
  EXPECT_EQ(got.front().readTogether, kEchoedOk.size());
  EXPECT_LT(got.front().at, got.back().at);
}

// --- Command lines ---------------------------------------------------------------------------

struct SessionCase {
  std::string name;
  ModemProfile profile;
  std::vector<std::string> sent;  // each sent once the answer to the one before is complete
  std::string received;           // everything the modem sent back
};

void PrintTo(const SessionCase& c, std::ostream* os) {
  *os << c.name;
}

ModemProfile numericProfile() {
  ModemProfile profile;
  profile.verbal = false;
  return profile;
}

ModemProfile quietEchoProfile() {
  ModemProfile profile;
  profile.echo = false;
  return profile;
}

ModemProfile behaving(ModemBehaviour behaviour) {
  ModemProfile profile;
  profile.behaviour = behaviour;
  return profile;
}

const std::string kErr = "\r\nERROR\r\n";
const std::string kOk = "\r\nOK\r\n";

class ModemSessionTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(ModemSessionTest, AnswersTheSessionAsARealModemWould) {
  // One rig serves the whole session, so settings made by one line carry over to the next.
  ModemRig rig(GetParam().profile);
  ASSERT_TRUE(rig.openAt(2400));
  std::string received;
  for (const std::string& text : GetParam().sent) received += rig.exchange(text);
  EXPECT_EQ(received, GetParam().received);
}

// A line's settings come too late for its own echo but in time for its own result: "ATE0V0" is
// echoed in full yet answered "0", and "ATE0Q1" gets no result. Likewise "ATE0S3=33" is ended by a
// carriage return but answered with '!' in its place, and the next line must end in '!'. In the
// AnswersError and RingOnly cases the second line is still echoed after E0, which shows that the
// command was not carried out. The case names become test names, so they must be unique and free
// of spaces.
INSTANTIATE_TEST_SUITE_P(
    Commands, ModemSessionTest,
    ::testing::Values(
        SessionCase{"EchoOff", {}, {"ATE0\r", "AT\r"}, "ATE0\r" + kOk + kOk},
        SessionCase{"NumericResults", {}, {"ATE0V0\r", "AT\r"}, "ATE0V0\r0\r0\r"},
        SessionCase{"QuietResults", {}, {"ATE0Q1\r", "AT\r"}, "ATE0Q1\r"},
        SessionCase{"CarrierTestSetup", {}, {"ATQ0E0V1X1\r"}, "ATQ0E0V1X1\r" + kOk},
        SessionCase{"FactoryResetWithSpace",
                    {},
                    {"ATE0V0\r", "AT &F\r", "AT\r"},
                    "ATE0V0\r0\r" + kOk + kEchoedOk},
        SessionCase{"ResetRestoresFactorySettings",
                    {},
                    {"ATE0Q1\r", "ATZ\r", "AT\r"},
                    "ATE0Q1\r" + kOk + kEchoedOk},
        SessionCase{"CommandsBeforeAFailureStay", {}, {"ATE0J\r", "AT\r"}, "ATE0J\r" + kErr + kOk},
        SessionCase{"LowerCase", {}, {"ate0v0\r"}, "ate0v0\r0\r"},
        SessionCase{"SpacesIgnored", {}, {"AT E0 V0\r"}, "AT E0 V0\r0\r"},
        SessionCase{"UnknownCommand", {}, {"ATJ\r"}, "ATJ\r" + kErr},
        SessionCase{"ValuesOutOfRange",
                    {},
                    {"ATE0\r", "ATE2\r", "ATX5\r", "ATS7=256\r", "ATS28=1\r", "ATS7\r", "AT&\r"},
                    "ATE0\r" + kOk + kErr + kErr + kErr + kErr + kErr + kErr},
        SessionCase{
            "RegisterQueries",
            {},
            {"ATE0\r", "ATS7?\r", "ATS7=5S7?\r", "ATS3?\r"},
            "ATE0\r" + kOk + "\r\n050\r\n" + kOk + "\r\n005\r\n" + kOk + "\r\n013\r\n" + kOk},
        SessionCase{"RegisterQueryNumeric", {}, {"ATE0V0S7?\r"}, "ATE0V0S7?\r050\r\n0\r"},
        SessionCase{"Identification",
                    {},
                    {"ATE0\r", "ATI0\r"},
                    "ATE0\r" + kOk + "\r\n14400 DATA/FAX MODEM\r\n" + kOk},
        SessionCase{"RepeatLastLine", {}, {"ATE0V0\r", "A/"}, "ATE0V0\r0\r0\r"},
        SessionCase{"BackspaceEditsTheLine", {}, {"ATE0\r", "ATJ\bV0\r"}, "ATE0\r" + kOk + "0\r"},
        SessionCase{"EndOfLineCharacterFollowsS3",
                    {},
                    {"ATE0S3=33\r", "AT!"},
                    "ATE0S3=33\r!\nOK!\n!\nOK!\n"},
        SessionCase{"GarbageIsEchoedButNotAnswered", {}, {"hello world\r"}, "hello world\r"},
        SessionCase{"MixedCasePrefixIsNoCommand", {}, {"aT\r"}, "aT\r"},
        SessionCase{"RecoversAfterGarbage", {}, {"ATE0\r", "%$#!\r", "AT\r"}, "ATE0\r" + kOk + kOk},
        SessionCase{"NumericProfile", numericProfile(), {"AT\r"}, "AT\r0\r"},
        SessionCase{"NoEchoProfile", quietEchoProfile(), {"AT\r"}, kOk},
        SessionCase{"AnswersError",
                    behaving(ModemBehaviour::AnswersError),
                    {"ATE0\r", "AT\r"},
                    "ATE0\r" + kErr + "AT\r" + kErr},
        SessionCase{"Silent", behaving(ModemBehaviour::Silent), {"AT\r", "ATI0\r"}, ""},
        SessionCase{"RingOnly",
                    behaving(ModemBehaviour::RingOnly),
                    {"ATQ0E0V1X1\r", "AT\r"},
                    "ATQ0E0V1X1\r\r\nRING\r\nAT\r\r\nRING\r\n"},
        SessionCase{"NoCarrierOnly",
                    behaving(ModemBehaviour::NoCarrierOnly),
                    {"AT\r"},
                    "AT\r\r\nNO CARRIER\r\n"}),
    [](const auto& info) { return info.param.name; });

// --- Line buffer -----------------------------------------------------------------------------

struct LongLineCase {
  // The prefix is not counted: 40 characters are accepted and 41 refused.
  std::size_t length;  // characters after "AT"
  std::string result;
};

void PrintTo(const LongLineCase& c, std::ostream* os) {
  *os << c.length << " characters";
}

class ModemLineBufferTest : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(ModemLineBufferTest, LinesBeyondTheBufferAreRefusedAndForgotten) {
  ModemRig rig;
  ASSERT_TRUE(rig.openAt(9600));
  // With echo off the answer is the bare result, not up to 20000 echoed characters before it.
  rig.exchange("ATE0\r");
  std::string line;
  while (line.size() < GetParam().length) line += "E0";
  // The loop adds pairs, so an odd length overshoots by one: 41 is built as 42 and cut back.
  line.resize(GetParam().length);
  EXPECT_EQ(rig.exchange("AT" + line + "\r"), GetParam().result);
  // A plain OK shows that nothing of the refused line leaked into this one and that echo is still
  // off.
  EXPECT_EQ(rig.exchange("AT\r"), kOk);
}

INSTANTIATE_TEST_SUITE_P(Lengths, ModemLineBufferTest,
                         ::testing::Values(LongLineCase{40, kOk}, LongLineCase{41, kErr},
                                           LongLineCase{20000, kErr}));

// --- The device outlives the port ------------------------------------------------------------

TEST(ModemDevice, KeepsSettingsAndSpeedAcrossCloseAndOpen) {
  ModemProfile profile;
  profile.answersAt = {1200};
  ModemRig rig(profile);
  ASSERT_TRUE(rig.openAt(1200));
  rig.exchange("ATE0\r");
  rig.modem.close();
  // Opening with speed 0 leaves the line at the speed it had, here 1200.
  ASSERT_TRUE(rig.openAt(0));
  EXPECT_EQ(rig.modem.lineSpeed(), 1200);
  EXPECT_EQ(rig.exchange("AT\r"), kOk);
  rig.modem.close();
  ASSERT_TRUE(rig.openAt(9600));
  // The port now runs at a speed missing from `answersAt`, so the modem falls silent.
  EXPECT_EQ(rig.exchange("AT\r"), "");
}

TEST(ModemDevice, ReplyUnreadAtCloseIsLostButTheCommandWasCarriedOut) {
  ModemRig rig;
  ASSERT_TRUE(rig.openAt(300));
  rig.send("ATE0\r");
  // The five bytes have crossed the line at 300 baud; the reply has barely begun.
  rig.clock.now += 5 * 10.0 / 300 + 0.001;
  // Nothing has been read so far, so the echo is lost along with the result.
  rig.modem.close();
  rig.clock.now += 2.0;
  ASSERT_TRUE(rig.openAt(0));
  // The missing echo proves that E0 ran, and the lone OK that no old bytes were kept for the new
  // opening.
  EXPECT_EQ(rig.exchange("AT\r"), kOk);
}

// The port drops its unsent output at the close: a command still on its way is never heard.
TEST(ModemDevice, ACommandStillOnItsWayAtCloseIsNeverHeard) {
  ModemRig rig;
  ASSERT_TRUE(rig.openAt(300));
  rig.send("ATE0\r");
  // Half a byte time, 16.7 ms of the 33.3 ms that one byte needs at 300 baud.
  rig.clock.now += 0.5 * 10.0 / 300;  // not even the first byte has crossed
  rig.modem.close();
  rig.clock.now += 2.0;
  ASSERT_TRUE(rig.openAt(0));
  EXPECT_EQ(rig.exchange("AT\r"), "AT\r" + kOk) << "echo stays on: ATE0 never ran";
}

TEST(ModemDevice, StartsAtItsInitialSpeed) {
  ModemRig rig;
  ASSERT_TRUE(rig.openAt(0));
  EXPECT_EQ(rig.modem.lineSpeed(), 9600);
  EXPECT_EQ(rig.exchange("AT\r"), kEchoedOk);
}

TEST(ModemDevice, AbsentPortCannotBeOpenedOrWritten) {
  ModemProfile profile;
  profile.present = false;
  ModemRig rig(profile);
  EXPECT_FALSE(rig.openAt(2400));
  EXPECT_FALSE(rig.modem.isOpen());
  const std::uint8_t byte = 'A';
  // A write to a port that did not open reports zero bytes accepted.
  EXPECT_EQ(rig.modem.write(std::span(&byte, 1)), 0u);
}

}  // namespace
}  // namespace modemcheck
