// Whole runs recorded on virtual time and played back from their logs: the replay must show the
// same screen, say the same lines and give the same commands as the recorded run, and a log
// changed after the fact must be caught at the record that changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <functional>
#include <string_view>
#include <utility>

#include "trace/trace_rig.h"

namespace modemcheck {
namespace {

using testing::readBack;
using testing::recordRun;
using testing::records;
using testing::replayRun;
using testing::TracedRun;

struct Case {
  std::string name;
  std::function<void(ModemProfile&)> adjust;
  int modemPort = 1;
  std::string choice = "1";
};

std::vector<Case> cases() {
  return {
      {"a healthy modem", nullptr},
      {"numeric results", [](ModemProfile& p) { p.verbal = false; }},
      {"no echo, whole replies",
       [](ModemProfile& p) {
         p.echo = false;
         p.delivery = Delivery::WholeReply;
       }},
      {"bytes one at a time", [](ModemProfile& p) { p.delivery = Delivery::OneAtATime; }},
      {"DTR ignored", [](ModemProfile& p) { p.dtrReaction = DtrReaction::Ignored; }},
      {"carrier forced on", [](ModemProfile& p) { p.carrierForcedOn = true; }},
      {"only 1200 and 2400",
       [](ModemProfile& p) {
         p.answersAt = {1200, 2400};
       },
       3, "3"},
      {"a silent device: no modem found",
       [](ModemProfile& p) { p.behaviour = ModemBehaviour::Silent; }},
      {"ERROR to everything", [](ModemProfile& p) { p.behaviour = ModemBehaviour::AnswersError; }},
      {"a port that cannot be opened", [](ModemProfile& p) { p.present = false; }},
  };
}

TracedRun recordCase(const Case& c, ModemProfile* used = nullptr) {
  VirtualClock clock(9 * 3600.0 + 0.123);
  ModemProfile profile;
  profile.carrierWaitSeconds = 5;
  if (c.adjust) c.adjust(profile);
  if (used != nullptr) *used = profile;
  HayesModem modem(clock, profile);
  HayesModem other(clock);  // COM2 always has a healthy modem, never chosen
  PortTable<SerialLine*> lines{};
  lines[*ComPort::fromNumber(c.modemPort)] = &modem;
  if (c.modemPort != 2) lines[ComPort{2}] = &other;
  return recordRun(clock, lines, c.choice);
}

TEST(RecordAndReplay, ReplayOfALogReproducesTheRun) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TracedRun recorded = recordCase(c);
    Recording recording = readBack(recorded.log);
    TracedRun replayed = replayRun(recording);
    EXPECT_EQ(replayed.screen, recorded.screen);
    EXPECT_EQ(replayed.status, recorded.status);
    // The replay's report and plugin line give the recorded run's length, not the replay's.
    EXPECT_NEAR(replayed.runSeconds, recorded.runSeconds, 0.01);
    EXPECT_GT(replayed.runSeconds, 1.0);
    EXPECT_EQ(records(replayed.log, "show"), records(recorded.log, "show"));
    EXPECT_EQ(records(replayed.log, "COM"), records(recorded.log, "COM"));
    EXPECT_EQ(firstDifference(recording, readBack(replayed.log)), std::nullopt);
  }
}

TEST(RecordAndReplay, LogHoldsWhatTheCheckDid) {
  TracedRun run = recordCase(cases()[0]);
  // Sixteen passes: every port is opened at every speed, COM1 and COM2 answering.
  EXPECT_EQ(records(run.log, "COM1 open").size(), 5u);  // four passes and the tests
  EXPECT_EQ(records(run.log, "COM2 open").size(), 4u);
  for (const char* command : {"ATQ0E0V1X1\\r", "ATA\\r", "ATH0\\r", "AT &F\\r"}) {
    EXPECT_FALSE(records(run.log, std::string("COM1 send \"") + command + "\"").empty()) << command;
  }
  EXPECT_EQ(records(run.log, "key "), (std::vector<std::string>{"key \"x\"", "key \"1\""}));
  EXPECT_EQ(records(run.log, "verdict \"Carrier Detect Test Successful !\"").size(), 1u);
  EXPECT_EQ(records(run.log, "verdict \"Modem follows TRUE STATE of DTR\"").size(), 1u);
  EXPECT_EQ(records(run.log, "end"), (std::vector<std::string>{"end status=0"}));
  // Each burst's time is a moment after the command it answers.
  Recording recording = readBack(run.log);
  for (const RecordedSession& session : recording.ports[ComPort{1}].sessions) {
    for (const RecordedStimulus& stimulus : session.stimuli) {
      for (const RecordedObservation& observation : stimulus.observations) {
        EXPECT_GE(observation.at, stimulus.at) << "line " << observation.line;
        EXPECT_LT(observation.at, stimulus.at + 60.0) << "line " << observation.line;
      }
    }
  }
}

// A device that sends without pause while it is open: noise without a result word in it (no
// digit, no capital letter), a chunk every millisecond, about a megabyte a second.
class FloodingLine : public SerialLine {
 public:
  static constexpr std::size_t kChunk = 1024;
  static constexpr double kChunkSeconds = 0.001;

  explicit FloodingLine(Clock& clock) : clock_(clock) {}
  bool open(const LineSettings&) override {
    open_ = true;
    openedAt_ = clock_.monotonicNow();
    sentSinceOpen_ = 0;
    return true;
  }
  void close() override { open_ = false; }
  bool isOpen() const override { return open_; }
  std::size_t read(std::span<std::uint8_t> into) override {
    if (!open_) return 0;
    std::size_t count = std::min(into.size(), arrived() - sentSinceOpen_);
    for (std::size_t i = 0; i < count; ++i) {
      static constexpr std::string_view kNoise = "noise of a line\r\n\x01\x7f\xfe";
      into[i] = static_cast<std::uint8_t>(kNoise[(delivered + i) * 7 % kNoise.size()]);
    }
    sentSinceOpen_ += count;
    delivered += count;
    return count;
  }
  std::size_t write(std::span<const std::uint8_t> bytes) override { return bytes.size(); }
  ModemLines outputLines() override { return {}; }
  void setOutputLines(ModemLines) override {}
  bool carrierDetect() override { return true; }
  WakeSource wakeSource() const override {
    if (!open_) return {};
    return {.nextEvent =
                openedAt_ + kChunkSeconds * static_cast<double>(sentSinceOpen_ / kChunk + 1)};
  }

  std::size_t delivered = 0;  // every byte a read took

 private:
  std::size_t arrived() const {
    double chunks = std::floor((clock_.monotonicNow() - openedAt_) / kChunkSeconds + 1e-9);
    return static_cast<std::size_t>(chunks) * kChunk;
  }

  Clock& clock_;
  bool open_ = false;
  double openedAt_ = 0.0;
  std::size_t sentSinceOpen_ = 0;
};

TEST(RecordAndReplay, AFloodIsRecordedInPartAndItsReplayAgrees) {
  // Flooding devices on COM1 and COM3, a healthy modem on COM2 that the user chooses.
  VirtualClock clock(9 * 3600.0);
  FloodingLine first(clock);
  FloodingLine third(clock);
  HayesModem modem(clock);
  TracedRun recorded = recordRun(clock, {&first, &modem, &third, nullptr}, "2");
  ASSERT_EQ(recorded.status, 0);
  ASSERT_GT(first.delivered, 20u << 20);
  EXPECT_LT(recorded.log.size(), 2u << 20);

  Recording recording = readBack(recorded.log);
  for (auto [port, device] : {std::pair{ComPort{1}, &first}, std::pair{ComPort{3}, &third}}) {
    SCOPED_TRACE(portName(port));
    std::size_t told = 0;
    std::size_t leftOut = 0;
    for (const RecordedSession& session : recording.ports[port].sessions) {
      for (const RecordedStimulus& stimulus : session.stimuli) {
        std::size_t written = 0;
        bool anyLeftOut = false;
        double previous = stimulus.at;
        for (const RecordedObservation& observation : stimulus.observations) {
          if (observation.kind == RecordedObservation::Kind::bytes) {
            // Nothing is written down once bytes were left out after the same command.
            EXPECT_FALSE(anyLeftOut) << "line " << observation.line;
            written += observation.bytes.size();
          } else if (observation.kind == RecordedObservation::Kind::leftOut) {
            anyLeftOut = true;
            leftOut += observation.count;
            EXPECT_GE(observation.firstAt, previous) << "line " << observation.line;
            EXPECT_LE(observation.at - observation.firstAt, RecordingLine::kLeftOutSpan + 0.002)
                << "line " << observation.line;
          }
          previous = observation.at;
        }
        // What follows each command is written down up to the bound, and only then left out.
        EXPECT_LE(written, RecordingLine::kRecordedBytes) << "line " << stimulus.line;
        if (anyLeftOut) {
          EXPECT_EQ(written, RecordingLine::kRecordedBytes) << "line " << stimulus.line;
        }
        told += written;
      }
    }
    // Every byte the check read is in the log, written down or counted.
    EXPECT_EQ(told + leftOut, device->delivered);
    EXPECT_GT(leftOut, told);
  }

  TracedRun replayed = replayRun(recording);
  EXPECT_EQ(replayed.status, recorded.status);
  EXPECT_EQ(replayed.screen, recorded.screen);
  EXPECT_EQ(firstDifference(recording, readBack(replayed.log)), std::nullopt);
  // The replay reads every byte written down, and filler for those left out: as many, up to
  // 1 KiB a record, with line ends where there were some.
  auto bytesOf = [](const Recording& run, ComPort port, std::size_t mostFiller) {
    std::size_t bytes = 0;
    std::size_t lineEnds = 0;
    for (const RecordedSession& session : run.ports[port].sessions) {
      for (const RecordedStimulus& stimulus : session.stimuli) {
        for (const RecordedObservation& observation : stimulus.observations) {
          if (observation.kind == RecordedObservation::Kind::bytes) {
            bytes += observation.bytes.size();
            lineEnds += static_cast<std::size_t>(
                std::count(observation.bytes.begin(), observation.bytes.end(), '\r'));
          } else if (observation.kind == RecordedObservation::Kind::leftOut) {
            bytes += std::min(observation.count, mostFiller);
            lineEnds += std::min(observation.carriageReturns, mostFiller);
          }
        }
      }
    }
    return std::pair{bytes, lineEnds};
  };
  Recording again = readBack(replayed.log);
  for (ComPort port : {ComPort{1}, ComPort{3}}) {
    auto [bytes, lineEnds] = bytesOf(recording, port, 1024);
    EXPECT_EQ(bytesOf(again, port, SIZE_MAX), std::pair(bytes, lineEnds)) << portName(port);
    EXPECT_GT(lineEnds, 1000u) << portName(port);
  }
  EXPECT_LT(replayed.log.size(), 2u << 20);
}

// A modem on a loaded machine: the line feed of a line end comes a fraction of a millisecond
// after its carriage return (the modem's writes were split), and each read that finds bytes
// takes the check `readTakes` seconds (it was kept from running), so the next read finds what
// came meanwhile with no read between that found nothing.
class LoadedLine : public SerialLine {
 public:
  LoadedLine(VirtualClock& clock, SerialLine& device, double lineFeedLater, double readTakes)
      : clock_(clock), device_(device), lineFeedLater_(lineFeedLater), readTakes_(readTakes) {}

  bool open(const LineSettings& settings) override {
    coming_.clear();
    return device_.open(settings);
  }
  void close() override {
    coming_.clear();
    device_.close();
  }
  bool isOpen() const override { return device_.isOpen(); }
  std::size_t read(std::span<std::uint8_t> into) override {
    const double now = clock_.monotonicNow();
    std::array<std::uint8_t, 1024> arrived;
    for (std::size_t got = device_.read(arrived); got > 0; got = device_.read(arrived)) {
      for (std::size_t i = 0; i < got; ++i) {
        double at = coming_.empty() ? now : std::max(now, coming_.back().at);
        if (lastArrived_ == '\r') at += lineFeedLater_;
        coming_.push_back({arrived[i], at});
        lastArrived_ = arrived[i];
      }
    }
    std::size_t count = 0;
    while (count < into.size() && !coming_.empty() && coming_.front().at <= now) {
      into[count++] = coming_.front().byte;
      coming_.pop_front();
    }
    if (count > 0) clock_.advance(readTakes_);
    return count;
  }
  std::size_t write(std::span<const std::uint8_t> bytes) override { return device_.write(bytes); }
  ModemLines outputLines() override { return device_.outputLines(); }
  void setOutputLines(ModemLines lines) override { device_.setOutputLines(lines); }
  bool carrierDetect() override { return device_.carrierDetect(); }
  WakeSource wakeSource() const override {
    WakeSource source = device_.wakeSource();
    if (!coming_.empty()) source.nextEvent = std::min(source.nextEvent, coming_.front().at);
    return source;
  }

 private:
  struct Coming {
    std::uint8_t byte;
    double at;
  };
  VirtualClock& clock_;
  SerialLine& device_;
  double lineFeedLater_;
  double readTakes_;
  std::deque<Coming> coming_;
  std::uint8_t lastArrived_ = 0;
};

TEST(RecordAndReplay, EachReadOfALoadedRunIsReplayedAsItWasRead) {
  struct Loaded {
    std::string name;
    Delivery delivery;
    double lineFeedLater;
    double readTakes;
  };
  // Both within a replay's leeway of the read before: a line feed found by the read after the
  // one that found nothing (which ended the line), and reads that each found what came
  // meanwhile.
  const std::vector<Loaded> loads = {
      {"a line feed just after the read that found nothing", Delivery::OneAtATime,
       ReplayLine::kLeeway * 0.6, 0.0},
      {"reads further apart than the leeway, none of them empty", Delivery::OneAtATime, 0.0,
       ReplayLine::kLeeway * 3},
      {"both", Delivery::OneAtATime, ReplayLine::kLeeway * 0.2, ReplayLine::kLeeway * 1.5},
  };
  for (const Loaded& load : loads) {
    SCOPED_TRACE(load.name);
    VirtualClock clock(9 * 3600.0);
    ModemProfile profile;
    profile.carrierWaitSeconds = 5;
    profile.delivery = load.delivery;
    HayesModem modem(clock, profile);
    LoadedLine line(clock, modem, load.lineFeedLater, load.readTakes);
    TracedRun recorded = recordRun(clock, {&line, nullptr, nullptr, nullptr});
    ASSERT_EQ(recorded.status, 0);
    ASSERT_FALSE(records(recorded.log, "response \"").empty());
    Recording recording = readBack(recorded.log);
    TracedRun replayed = replayRun(recording);
    EXPECT_EQ(records(replayed.log, "response"), records(recorded.log, "response"));
    EXPECT_EQ(firstDifference(recording, readBack(replayed.log)), std::nullopt);
    EXPECT_EQ(replayed.screen, recorded.screen);
    EXPECT_EQ(replayed.status, recorded.status);
  }
}

TEST(RecordAndReplay, AFloodOnALoadedMachineReadsBackAndReplays) {
  // Past the bytes written down, reads just after ones that found nothing are counted: the
  // counts' times must still follow the written bytes and one another.
  VirtualClock clock(9 * 3600.0);
  FloodingLine flood(clock);
  LoadedLine first(clock, flood, ReplayLine::kLeeway * 0.4, 0.0);
  HayesModem modem(clock);
  TracedRun recorded = recordRun(clock, {&first, &modem, nullptr, nullptr}, "2");
  ASSERT_EQ(recorded.status, 0);
  ASSERT_FALSE(records(recorded.log, "COM1 left-out").empty());
  Recording recording = readBack(recorded.log);
  TracedRun replayed = replayRun(recording);
  EXPECT_EQ(replayed.screen, recorded.screen);
  EXPECT_EQ(firstDifference(recording, readBack(replayed.log)), std::nullopt);
}

// The log of a healthy modem whose replies come whole, with one recorded record changed.
std::string changedLog(const std::string& from, const std::string& to, bool last = true) {
  Case whole{"whole replies", [](ModemProfile& p) { p.delivery = Delivery::WholeReply; }};
  std::string log = recordCase(whole).log;
  std::size_t at = last ? log.rfind(from) : log.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) log.replace(at, from.size(), to);
  return log;
}

long lineOf(const std::string& log, const std::string& text, bool last = true) {
  std::size_t at = last ? log.rfind(text) : log.find(text);
  return 1 + static_cast<long>(std::count(log.begin(), log.begin() + static_cast<long>(at), '\n'));
}

TEST(RecordAndReplay, AChangedAnswerIsTheDifferenceNamed) {
  // The DTR test's answer: OK becomes NO CARRIER, so the modem no longer seems to follow DTR.
  std::string log =
      changedLog("recv \"ATA\\r\\r\\nOK\\r\\n\"", "recv \"ATA\\r\\r\\nNO CARRIER\\r\\n\"");
  Recording recording = readBack(log);
  TracedRun replayed = replayRun(recording);
  auto difference = firstDifference(recording, readBack(replayed.log));
  ASSERT_TRUE(difference);
  long line = lineOf(log, "response \"ATA  OK \"");
  EXPECT_EQ(*difference, "line " + std::to_string(line) +
                             ": recorded 'response \"ATA  OK \"', the replay did 'response \"ATA  "
                             "NO CARRIER \"'");
  EXPECT_NE(replayed.screen.find("Modem may not follow TRUE STATE of DTR"), std::string::npos);
}

TEST(RecordAndReplay, ACommandTheRecordingDidNotSeeGetsNothing) {
  // As if the recorded check had sent another command to hang up after the carrier test.
  std::string log = changedLog("send \"ATH0\\r\"", "send \"ATZ\\r\"", false);
  Recording recording = readBack(log);
  TracedRun replayed = replayRun(recording);
  auto difference = firstDifference(recording, readBack(replayed.log));
  ASSERT_TRUE(difference);
  EXPECT_EQ(difference->substr(0, difference->find(':')),
            "line " + std::to_string(lineOf(log, "send \"ATZ\\r\"", false)));
  EXPECT_NE(difference->find("the replay did 'COM1 send \"ATH0\\r\"'"), std::string::npos)
      << *difference;
  // The port answered nothing more until it was closed: no response after the one it sent.
  EXPECT_EQ(replayed.status, 0);
}

// Virtual time on which a termination signal lands in the first wait that reaches `at`.
class SignalledClock : public Clock {
 public:
  SignalledClock(VirtualClock& clock, double at) : clock_(clock), at_(at) {}
  double monotonicNow() override { return clock_.monotonicNow(); }
  double secondsSinceMidnight() override { return clock_.secondsSinceMidnight(); }
  using Clock::wait;
  void wait(double deadline, std::span<const WakeSource> sources) override {
    if (earliestWake(deadline, sources) >= at_) {
      clock_.wait(at_);
      throw RunEnd{128 + 15};
    }
    clock_.wait(deadline, sources);
  }

 private:
  VirtualClock& clock_;
  double at_;
};

TEST(RecordAndReplay, ARunEndedByASignalEndsThereOnReplay) {
  // SIGTERM in the middle of COM2's second pass, with the port open.
  VirtualClock clock(9 * 3600.0);
  SignalledClock signalled(clock, 13.0);
  HayesModem modem(clock);
  TracedRun recorded = recordRun(signalled, {nullptr, &modem, nullptr, nullptr});
  ASSERT_EQ(recorded.status, 143);
  ASSERT_EQ(records(recorded.log, "signal"), (std::vector<std::string>{"signal 15"}));
  Recording recording = readBack(recorded.log);
  TracedRun replayed = replayRun(recording);
  EXPECT_EQ(replayed.status, 143);
  EXPECT_EQ(replayed.screen, recorded.screen);
  EXPECT_EQ(firstDifference(recording, readBack(replayed.log)), std::nullopt);
  EXPECT_EQ(records(replayed.log, "signal"), (std::vector<std::string>{"signal 15"}));
}

TEST(RecordAndReplay, ASessionThatRunsOutLeavesThePortSilent) {
  // The recording ends with COM1 just opened: everything the check does after that is more than
  // it holds. The port then answers nothing; the first thing the check did is the difference.
  const std::string log =
      "     0.000 start modemcheck 1.0.0 format=1\n"
      "     0.010 options\n"
      "     0.020 clock day-seconds=86399.500000 local=23:59:59\n"
      "     0.030 screen 80x25 output=terminal\n"
      "     0.040 keys terminal\n"
      "     0.050 port COM1 \"/dev/ttyUSB0\"\n"
      "     0.060 port COM2 none\n"
      "     0.070 port COM3 none\n"
      "     0.080 port COM4 none\n"
      "     1.000 COM1 open 300 8N1 handshake=none ok\n"
      "     1.000 end status=143\n";
  Recording recording = readBack(log);
  TracedRun replayed = replayRun(recording);
  EXPECT_EQ(replayed.status, 0);
  EXPECT_EQ(records(replayed.log, "COM1 recv"), std::vector<std::string>{});
  EXPECT_EQ(firstDifference(recording, readBack(replayed.log)),
            "line 11: recorded 'end status=143', the replay did 'COM1 set dtr=1 rts=1'");
}

// A device another program holds: every open is refused with the reason the serial side found.
class HeldLine : public SerialLine {
 public:
  bool open(const LineSettings&) override { return false; }
  void close() override {}
  bool isOpen() const override { return false; }
  std::size_t read(std::span<std::uint8_t>) override { return 0; }
  std::size_t write(std::span<const std::uint8_t>) override { return 0; }
  ModemLines outputLines() override { return {}; }
  void setOutputLines(ModemLines) override {}
  bool carrierDetect() override { return true; }
  WakeSource wakeSource() const override { return {}; }
  std::optional<PortOutcome> openOutcome() const override {
    PortOutcome outcome;
    outcome.state = PortState::inUse;
    outcome.device = "/dev/com";
    outcome.holderPid = 4242;
    outcome.holderCommand = "pppd";
    outcome.detail = "flock";
    return outcome;
  }
};

// A modem whose device hangs up after the first thing it is sent, until it is opened again.
class VanishingModem : public HayesModem {
 public:
  using HayesModem::HayesModem;
  bool open(const LineSettings& settings) override {
    gone_ = false;
    return HayesModem::open(settings);
  }
  std::size_t write(std::span<const std::uint8_t> bytes) override {
    gone_ = true;
    return bytes.size();
  }
  std::size_t read(std::span<std::uint8_t>) override { return 0; }
  std::optional<PortOutcome> openOutcome() const override {
    PortOutcome outcome;
    outcome.device = "/dev/com";
    outcome.state = gone_ ? PortState::vanished : PortState::opened;
    if (gone_) outcome.detail = "it hung up";
    return outcome;
  }

 private:
  bool gone_ = false;
};

TEST(RecordAndReplay, ReasonsAreRecordedAndToldAgainOnReplay) {
  VirtualClock clock(9 * 3600.0);
  HeldLine held;
  HayesModem modem(clock);
  VanishingModem vanishing(clock);
  TracedRun recorded = recordRun(clock, {&held, &modem, &vanishing, nullptr}, "2");
  const std::string inUse = "in use by pid 4242 (pppd) (flock); left untouched";
  EXPECT_EQ(records(recorded.log, "COM1 open 300 ").front(),
            "COM1 open 300 8N1 handshake=none failed in-use");
  EXPECT_EQ(records(recorded.log, "COM1 why").front(), "COM1 why in-use \"" + inUse + "\"");
  EXPECT_EQ(records(recorded.log, "COM1 holder").front(), "COM1 holder pid=4242 \"pppd\"");
  EXPECT_EQ(records(recorded.log, "COM1 detail").front(), "COM1 detail \"flock\"");
  // Each pass on COM3 sees its device vanish once.
  EXPECT_EQ(
      records(recorded.log, "COM3 why vanished \"vanished during the run (it hung up)\"").size(),
      4u);

  Recording recording = readBack(recorded.log);
  TracedRun replayed = replayRun(recording);
  EXPECT_EQ(firstDifference(recording, readBack(replayed.log)), std::nullopt);
  EXPECT_EQ(records(replayed.log, "COM1 holder"), records(recorded.log, "COM1 holder"));

  // The replayed port tells the recorded reason, in the same words.
  ReplayServices services(recording);
  SerialLine& com1 = *services.lines()[ComPort{1}];
  EXPECT_FALSE(com1.open({8, 0, 300, 0}));
  ASSERT_TRUE(com1.openOutcome());
  EXPECT_EQ(describeOutcome(*com1.openOutcome()), inUse);
  EXPECT_EQ(com1.openOutcome()->holderPid, 4242);
}

}  // namespace
}  // namespace modemcheck
