/*
 * Drives Rfc2217Line against a scripted server on virtual time, so a five-second limit costs no
 * real waiting and can be checked closely. The line owns the server, while the rig keeps a plain
 * pointer to give it orders and to ask what it received. After an open, a test tells the server to
 * send bytes, change the carrier or close at a chosen time, then moves the clock there and looks
 * at the line. The later tests send broken Telnet or floods and check the reason given and how
 * much was read.
 */
#include "serial/rfc2217/rfc2217_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "clock/virtual_clock.h"
#include "remote/scripted_server.h"
#include "serial/serial_port.h"

namespace modemcheck::testing {
namespace {

using rfc2217::Command;
using rfc2217::Rfc2217Line;
using Bytes = std::vector<std::uint8_t>;

// Gives the byte that stands first in a request as the server records it.
std::uint8_t code(Command command) {
  return static_cast<std::uint8_t>(command);
}

// A line on virtual time whose connection is a scripted server.
struct RemoteRig {
  explicit RemoteRig(ServerBehaviour behaviour = {}, SerialLine* device = nullptr) {
    auto owned = std::make_unique<ScriptedServer>(clock, behaviour, device);
    // The pointer is taken before ownership moves into the line, and is valid only as long as the
    // line lives.
    server = owned.get();
    line = std::make_unique<Rfc2217Line>(clock, rfc2217::RemoteAddress{"192.0.2.1", 2217},
                                         std::move(owned));
  }

  bool open(long baud = 2400, int handshake = 0) {
    return line->open({.dataBits = 8, .parity = 0, .baud = baud, .handshake = handshake});
  }

  // Reads whatever is there at the present virtual time. A read of 0 ends the loop and means that
  // nothing is waiting now, or that the connection is gone.
  std::string readAll() {
    std::string text;
    std::uint8_t chunk[512];
    while (std::size_t got = line->read(chunk)) text.append(chunk, chunk + got);
    return text;
  }

  // Reads as the reader does, a look at the line and then the wait, until `at` or the end of
  // the connection: a look takes a bounded amount off the connection, so one may not be enough.
  std::string readUntil(double at) {
    std::string text;
    // The limit on looks ends the loop even if the wake source keeps naming an event that is
    // already due and virtual time stands still.
    for (int looks = 0; looks < 100000 && !line->connectionLost(); ++looks) {
      // Reading comes before the look at the clock, so bytes that arrive exactly at `at` are still
      // included.
      text += readAll();
      if (clock.monotonicNow() >= at) break;
      clock.wait(at, line->wakeSource());
    }
    return text;
  }

  // Moves virtual time on to `at` through the line's own wake source, as a reader would.
  void waitUntil(double at) {
    while (clock.monotonicNow() < at) clock.wait(at, line->wakeSource());
  }

  // Declared first and so destroyed last: the server and the line are both built with this clock.
  VirtualClock clock;
  ScriptedServer* server = nullptr;
  std::unique_ptr<Rfc2217Line> line;
};

TEST(Rfc2217Open, HasNoOutcomeBeforeTheFirstOpen) {
  RemoteRig rig;
  // The outcome is optional and empty until an open has been tried; a failed open fills it too.
  EXPECT_FALSE(rig.line->openOutcome());
}

TEST(Rfc2217Open, SetsSpeedFramingAndNoFlowControlThenWatchesCarrierAndPurges) {
  RemoteRig rig;
  ASSERT_TRUE(rig.open(2400)) << rig.line->failure();
  // The order counts as well as the content. 2400 is 0x00000960, sent as four bytes with the
  // highest first. The mask 0x88 picks the carrier's state and its change, and purge 3 clears both
  // of the server's buffers.
  const std::vector<Bytes> expected{
      {code(Command::setBaudRate), 0, 0, 0x09, 0x60},
      {code(Command::setDataSize), 8},
      {code(Command::setParity), 1},
      {code(Command::setStopSize), 1},
      {code(Command::setControl), 1},
      {code(Command::setModemStateMask), 0x88},
      {code(Command::purgeData), 3},
  };
  EXPECT_EQ(rig.server->requests(), expected);
  EXPECT_EQ(rig.server->baud(), 2400u);
  EXPECT_TRUE(rig.line->failure().empty());
  // The answers take one round trip; the open does not sit out its grace period.
  EXPECT_LT(rig.clock.monotonicNow(), 0.1);
}

TEST(Rfc2217Open, AsksForTheFlowControlTheHandshakeNames) {
  struct Case {
    int handshake;
    std::uint8_t control;
  };
  // Handshakes 2 and 3 lead to the same request, so four handshakes give three different control
  // values.
  for (Case c : {Case{0, 1}, Case{1, 2}, Case{2, 3}, Case{3, 3}}) {
    RemoteRig rig;
    ASSERT_TRUE(rig.open(9600, c.handshake)) << rig.line->failure();
    // Index 4 is the flow control request: speed, data size, parity and stop size come before it
    // in the order checked above.
    EXPECT_EQ(rig.server->requests().at(4), (Bytes{code(Command::setControl), c.control}))
        << "handshake " << c.handshake;
  }
}

TEST(Rfc2217Open, FailsWithAReasonAndWithinTheBound) {
  struct Case {
    const char* what;
    ServerBehaviour behaviour;
    std::string reason;
    double elapsed;  // virtual seconds the open takes
  };
  using C = ServerBehaviour::Connect;
  using O = ServerBehaviour::Option;
  // A clear answer ends the open after the round trips made so far, at most 10, 20 or 30 ms, while
  // silence uses up the whole 5 s. Being turned away also lasts 5 s, because the line keeps
  // connecting again until the time is up.
  const std::vector<Case> cases{
      {"refused", {.connect = C::refuse}, "connection refused", 0.010},
      {"never connects", {.connect = C::silent}, "no connection within 5 s", 5.0},
      {"refuses the option",
       {.option = O::refuse},
       "the server refuses COM-PORT-OPTION, so the speed cannot be set",
       0.020},
      {"ignores the option",
       {.option = O::silent},
       "the server did not take up COM-PORT-OPTION within 5 s",
       5.0},
      {"never answers the speed",
       {.answersSettings = false},
       "the server did not confirm the speed within 5 s",
       5.0},
      {"sets another speed",
       {.answeredBaud = 9600},
       "the server set 9600 baud instead of 2400",
       0.030},
      {"turns every connection away",
       {.turnsAway = 1000},
       "the server ended every connection within 5 s before the port was set up (last: the "
       "server closed the connection)",
       5.0},
  };
  for (const Case& c : cases) {
    RemoteRig rig(c.behaviour);
    EXPECT_FALSE(rig.open(2400)) << c.what;
    EXPECT_FALSE(rig.line->isOpen()) << c.what;
    EXPECT_EQ(rig.line->failure(), c.reason) << c.what;
    // The tiny margin allows for rounding when virtual times are added up.
    EXPECT_LE(rig.clock.monotonicNow(), c.elapsed + 1e-9) << c.what;
    // A 5 s limit may be met from 4 s on. For the short cases this bound is negative, so there
    // only the upper one counts.
    EXPECT_GE(rig.clock.monotonicNow(), c.elapsed - 1.0) << c.what;
    // An open that fails must not have let a single byte through to the device.
    EXPECT_EQ(rig.server->deviceReceived(), "") << c.what;
    ASSERT_TRUE(rig.line->openOutcome()) << c.what;
    EXPECT_EQ(reasonLine(ComPort{2}, *rig.line->openOutcome()),
              "COM2 (rfc2217://192.0.2.1:2217): cannot be opened: " + c.reason)
        << c.what;
  }
}

TEST(Rfc2217Open, TriesAgainWhenTheServerIsStillReleasingThePort) {
  RemoteRig rig({.turnsAway = 2});
  ASSERT_TRUE(rig.open()) << rig.line->failure();
  // Two connections are turned away and the third is kept.
  EXPECT_EQ(rig.server->connections(), 3);
  EXPECT_TRUE(rig.line->failure().empty()) << "a port taken on a later try is no problem";
  EXPECT_LT(rig.clock.monotonicNow(), 0.5);
}

TEST(Rfc2217Data, IacBytesAreEscapedOnTheWireAndArriveWhole) {
  RemoteRig rig;
  ASSERT_TRUE(rig.open());
  const std::string sent = "AT\xff\xff\r";
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(sent.data()), sent.size());
  // 0xff is Telnet's IAC and is doubled on the wire, so these five bytes travel as seven. write()
  // must count the bytes it was given, or a caller would take the result for a different length.
  EXPECT_EQ(rig.line->write(bytes), sent.size());
  EXPECT_EQ(rig.server->deviceReceived(), sent);

  const double at = rig.clock.monotonicNow() + 0.5;
  rig.server->sendData(at, "OK\xff\r\n");
  EXPECT_EQ(rig.readAll(), "") << "nothing before it arrives";
  rig.waitUntil(at);
  EXPECT_EQ(rig.readAll(), "OK\xff\r\n");
}

TEST(Rfc2217Data, BytesTakenOffTheConnectionWakeTheReaderWhateverTheCarrier) {
  RemoteRig rig;
  ASSERT_TRUE(rig.open());
  // A server in front of a device without modem lines reports the carrier off throughout.
  rig.server->setCarrier(rig.clock.monotonicNow(), false);
  rig.server->sendData(rig.clock.monotonicNow(), std::string(3000, 'x'));
  std::uint8_t chunk[1024];
  ASSERT_EQ(rig.line->read(chunk), sizeof chunk);
  EXPECT_FALSE(rig.line->carrierDetect());
  // The read took 1024 of the 3000 bytes and left 1976 in the line's own buffer. The connection
  // may have nothing more to report, so the wake time must already be due or a reader would sleep
  // on data it could have.
  EXPECT_LE(rig.line->wakeSource().nextEvent, rig.clock.monotonicNow())
      << "the rest is waiting in the line";
  EXPECT_EQ(rig.readAll().size(), 3000u - sizeof chunk);
}

TEST(Rfc2217Data, AFloodArrivesInOrderAndWhole) {
  RemoteRig rig;
  ASSERT_TRUE(rig.open());
  std::string flood;
  // 7 shares no factor with 256, so the pattern runs through every byte value, 0xff included,
  // before it repeats.
  for (int i = 0; i < 300000; ++i) flood.push_back(static_cast<char>(i * 7));
  rig.server->sendData(rig.clock.monotonicNow(), flood);
  std::string got;
  std::uint8_t chunk[1024];
  while (std::size_t count = rig.line->read(chunk)) {
    got.append(chunk, chunk + count);
    // Ends the loop if more comes out than was sent, instead of letting the text grow on.
    ASSERT_LE(got.size(), flood.size());
  }
  EXPECT_EQ(got.size(), flood.size());
  // Compared inside EXPECT_TRUE so that a mismatch does not print 300000 bytes twice.
  EXPECT_TRUE(got == flood);
}

TEST(Rfc2217Lines, DtrAndRtsGoThroughSetControlAndOnlyWhenTheyChange) {
  RemoteRig rig;
  // The line takes the first slot, the port that serialOpen names as 1.
  SerialPort port(rig.clock, {rig.line.get(), nullptr, nullptr, nullptr});
  port.serialOpen(1, 8, 0, 1200, 0);
  EXPECT_TRUE(rig.server->dtr());
  EXPECT_TRUE(rig.server->rts());
  port.serialSetDtr(0);
  EXPECT_FALSE(rig.server->dtr());
  EXPECT_TRUE(rig.server->rts());
  port.serialSetDtr(0);
  // DTR on, RTS on, DTR off: the repeated drop sends nothing.
  EXPECT_EQ(rig.server->countOf(code(Command::setControl)), 4u);
  port.serialClose();
  EXPECT_FALSE(rig.server->dtr());
  EXPECT_EQ(rig.server->requests().back(), (Bytes{code(Command::purgeData), 2}))
      << "the close drops what the server has not yet sent to the device";
}

TEST(Rfc2217Carrier, FollowsTheServersNotifications) {
  RemoteRig rig;
  ASSERT_TRUE(rig.open());
  EXPECT_TRUE(rig.line->carrierDetect());
  const double drop = rig.clock.monotonicNow() + 2.0;
  rig.server->setCarrier(drop, false);
  EXPECT_TRUE(rig.line->carrierDetect()) << "the notice has not arrived yet";
  rig.waitUntil(drop);
  EXPECT_FALSE(rig.line->carrierDetect());
  rig.server->setCarrier(drop + 1.0, true);
  rig.waitUntil(drop + 1.0);
  EXPECT_TRUE(rig.line->carrierDetect());
  EXPECT_EQ(rig.server->countOf(code(Command::notifyModemState)), 0u) << "no need to ask";
}

TEST(Rfc2217Carrier, AsksAServerThatDoesNotNotifyOncePerInterval) {
  RemoteRig rig({.notifiesModemState = false});
  ASSERT_TRUE(rig.open());
  // Time 0.0 has already passed, so the carrier is off during the whole polling. This server sends
  // no notice, so only asking can find that out.
  rig.server->setCarrier(0.0, false);
  // Three seconds of a reader polling the carrier every 10 ms.
  const double end = rig.clock.monotonicNow() + 3.0;
  bool lastSeen = true;
  while (rig.clock.monotonicNow() < end) {
    lastSeen = rig.line->carrierDetect();
    rig.clock.wait(rig.clock.monotonicNow() + 0.010);
  }
  EXPECT_FALSE(lastSeen);
  std::size_t asks = rig.server->countOf(code(Command::notifyModemState));
  // About 300 polls may cause only three to five asks, roughly one a second. In between,
  // carrierDetect has to answer from what it last heard.
  EXPECT_GE(asks, 3u);
  EXPECT_LE(asks, 5u);
}

TEST(Rfc2217Carrier, CountsAsPresentWhenTheServerNeverTells) {
  RemoteRig rig({.notifiesModemState = false, .answersStateAsks = false});
  ASSERT_TRUE(rig.open());
  rig.server->setCarrier(0.0, false);
  rig.waitUntil(rig.clock.monotonicNow() + 3.0);
  // With neither notices nor answers the line knows nothing of the carrier, and it then reports
  // one rather than a lost call, although the server's is off.
  EXPECT_TRUE(rig.line->carrierDetect());
}

TEST(Rfc2217Faults, ALostConnectionLeavesAGoneDeviceUntilTheNextOpen) {
  RemoteRig rig;
  ASSERT_TRUE(rig.open());
  const double lost = rig.clock.monotonicNow() + 1.0;
  rig.server->closeAt(lost);
  rig.waitUntil(lost);
  EXPECT_EQ(rig.readAll(), "");
  EXPECT_TRUE(rig.line->connectionLost());
  EXPECT_TRUE(rig.line->isOpen()) << "open until closed, like a vanished device";
  EXPECT_EQ(rig.line->failure(), "connection lost: the server closed the connection");
  ASSERT_TRUE(rig.line->openOutcome());
  EXPECT_EQ(reasonLine(ComPort{1}, *rig.line->openOutcome()),
            "COM1 (rfc2217://192.0.2.1:2217): vanished during the run (connection lost: the "
            "server closed the connection)");
  const std::uint8_t byte = 'A';
  // After the loss a write takes nothing and returns 0, while the carrier still reads as present:
  // the loss shows through connectionLost() and failure().
  EXPECT_EQ(rig.line->write({&byte, 1}), 0u);
  EXPECT_TRUE(rig.line->carrierDetect());
  WakeSource source = rig.line->wakeSource();
  // A socket closed by its peer stays readable, so leaving it in the wake source would wake the
  // reader again and again.
  EXPECT_EQ(source.fd, -1);
  EXPECT_EQ(source.nextEvent, kNoDeadline) << "nothing left to wake a reader";

  // The lost line counts as open until this call. The open after it must start afresh, with no
  // trace of the loss in its state or outcome.
  rig.line->close();
  EXPECT_TRUE(rig.open()) << "the next open connects again";
  EXPECT_FALSE(rig.line->connectionLost());
  EXPECT_EQ(rig.line->openOutcome()->state, PortState::opened);
}

TEST(Rfc2217Faults, BrokenTelnetEndsTheConnectionWithAReason) {
  struct Case {
    const char* what;
    Bytes wire;
    std::string reason;
  };
  // A subnegotiation that never ends, longer than any buffer the Telnet layer keeps.
  Bytes endless{255, 250, 44, 107};
  // The filler holds no 255, so nothing in the 70000 bytes can be read as the end of the
  // subnegotiation.
  endless.resize(70000, 0x80);
  // In the last case 255 is followed by 251 inside a subnegotiation, where only 240, which ends
  // it, or a second 255, which stands for a data byte, may follow.
  const std::vector<Case> cases{
      {"endless subnegotiation", endless,
       "connection lost: the server broke the Telnet protocol (a Telnet subnegotiation longer "
       "than any the protocol needs)"},
      {"compression start",
       {255, 250, 86, 255, 240, 0x78, 0x9c, 0x01, 0x02},
       "connection lost: the server broke the Telnet protocol (a compressed stream nobody asked "
       "for)"},
      {"command inside a subnegotiation",
       {255, 250, 44, 107, 255, 251, 1},
       "connection lost: the server broke the Telnet protocol (a Telnet command where none may "
       "stand)"},
  };
  for (const Case& c : cases) {
    RemoteRig rig;
    ASSERT_TRUE(rig.open());
    // Sent raw, because the 255s must reach the line as Telnet commands and not as escaped data.
    rig.server->sendRaw(rig.clock.monotonicNow(), c.wire);
    EXPECT_EQ(rig.readUntil(rig.clock.monotonicNow() + 1.0).size(), 0u)
        << c.what << ": nothing of the broken stream is data";
    EXPECT_TRUE(rig.line->connectionLost()) << c.what;
    EXPECT_EQ(rig.line->failure().substr(0, c.reason.size()), c.reason) << c.what;
  }
}

// A server that negotiates without end is broken Telnet: the open fails at once with its reason,
// without trying again and without taking more of the flood than one look at the connection.
TEST(Rfc2217Hostile, NegotiationWithoutEndIsBrokenTelnet) {
  struct Case {
    const char* what;
    Bytes flood;
    // False for a server that takes in nothing we send while it floods, so the open must not hang
    // on getting its own answers out.
    bool reads;
    std::string why;
  };
  Bytes everyOption;
  // Options 100 to 199 make one round of 300 bytes in which none comes twice, so the limit on the
  // total has to stop this flood before the one on repeats.
  for (std::uint8_t option = 100; option < 200; ++option) {
    everyOption.insert(everyOption.end(), {255, 251, option});
  }
  const std::vector<Case> cases{
      {"offers an option over and over, reading nothing",
       {255, 251, 24},
       false,
       "an option negotiated over and over"},
      {"asks us over and over to do an option",
       {255, 253, 31},
       true,
       "an option negotiated over and over"},
      {"refuses what we asked for over and over",
       {255, 252, 0},
       true,
       "an option negotiated over and over"},
      {"offers a hundred options", everyOption, true,
       "more option negotiations than any peer needs"},
      {"subnegotiates an option nobody agreed to",
       {255, 250, 24, 0, 'x', 255, 240},
       true,
       "subnegotiations of options nobody agreed to"},
  };
  for (const Case& c : cases) {
    // The 4 MiB on offer are far more than one look may take, so floodTaken() shows where the line
    // stopped reading.
    RemoteRig rig({.flood = c.flood, .floodBytes = 4 << 20, .readsDuringFlood = c.reads});
    EXPECT_FALSE(rig.open()) << c.what;
    EXPECT_EQ(rig.line->failure(), "the server broke the Telnet protocol (" + c.why + ")")
        << c.what;
    // A server that merely closes the connection is tried again; one that breaks the protocol
    // would do the same next time.
    EXPECT_EQ(rig.server->connections(), 1) << c.what << ": broken Telnet is not tried again";
    EXPECT_LE(rig.server->floodTaken(), Rfc2217Line::kReadBudget) << c.what;
    EXPECT_LT(rig.clock.monotonicNow(), 0.1) << c.what;
    EXPECT_EQ(rig.server->deviceReceived(), "") << c.what;
  }
}

TEST(Rfc2217Hostile, NegotiationWithoutEndWhileOpenLeavesAGoneDevice) {
  // The flood is held back for a second, so the open is done by then and the same negotiation
  // meets a line in use.
  RemoteRig rig({.flood = {255, 251, 24}, .floodAfter = 1.0, .floodBytes = 4 << 20});
  ASSERT_TRUE(rig.open()) << rig.line->failure();
  EXPECT_EQ(rig.readUntil(2.0), "");
  EXPECT_TRUE(rig.line->connectionLost());
  EXPECT_LE(rig.server->floodTaken(), Rfc2217Line::kReadBudget);
  ASSERT_TRUE(rig.line->openOutcome());
  EXPECT_EQ(reasonLine(ComPort{2}, *rig.line->openOutcome()),
            "COM2 (rfc2217://192.0.2.1:2217): vanished during the run (connection lost: the "
            "server broke the Telnet protocol (an option negotiated over and over))");
}

// Commands that carry nothing (NOP) are no fault, and cost what data costs: the open takes as
// long as without them, and every look at the connection stops at the same budget.
TEST(Rfc2217Hostile, AFloodOfCommandsCostsNoMoreThanData) {
  // Its open shows how long one takes without a flood, the measure for the second rig.
  RemoteRig quiet;
  ASSERT_TRUE(quiet.open()) << quiet.line->failure();
  RemoteRig rig({.flood = {255, 241}, .floodBytes = 4 << 20});
  ASSERT_TRUE(rig.open()) << rig.line->failure();
  EXPECT_NEAR(rig.clock.monotonicNow(), quiet.clock.monotonicNow(), 1e-6);

  rig.server->sendData(rig.clock.monotonicNow(), "OK\r\n");
  // Taken after the open, so that the commands the open went through are not counted against this
  // one look.
  const std::size_t before = rig.server->floodTaken();
  std::uint8_t chunk[64];
  const std::size_t got = rig.line->read(chunk);
  // The text has to come out of a single look, though masses of commands are waiting on the same
  // connection.
  EXPECT_EQ(std::string(chunk, chunk + got), "OK\r\n");
  EXPECT_LE(rig.server->floodTaken() - before, Rfc2217Line::kReadBudget);
  EXPECT_LT(rig.line->wakeSource().nextEvent, rig.clock.monotonicNow() + 1e-6)
      << "the rest of the flood wakes the next wait at once";
  EXPECT_FALSE(rig.line->connectionLost());
  EXPECT_TRUE(rig.line->failure().empty());
}

TEST(Rfc2217Faults, BytesBeforeTheOpenIsDoneAreDropped) {
  RemoteRig rig;
  // These bytes are on the wire from time 0, ahead of the setup. If they were kept, the first read
  // after the open would pass them on as if the modem had just answered.
  rig.server->sendRaw(0.0, {'B', 'U', 'S', 'Y'});
  ASSERT_TRUE(rig.open());
  EXPECT_EQ(rig.readAll(), "");
}

}  // namespace
}  // namespace modemcheck::testing
